#include "features/authentication/bloc/authentication_bloc.h"

#include "common/console.h"
#include "common/fire_and_forget.h"
#include "database/remote/supabase_client.h"

namespace vedurix {

AuthenticationBloc::AuthenticationBloc(VedurixDataBaseClient &client)
    : StateHolder(AuthenticationUnknown{}), client_(client) {
    // The stream replays its latest event, so a sign-in restored before this
    // holder existed is seen too.
    authStateSubscription_ = client_.supabaseClient().authStateChanges().listen(
        [this](const AuthStateChange &change) { onAuthStateChange(change); });
}

QString AuthenticationBloc::eventName(AuthChangeEvent event) {
    switch (event) {
    case AuthChangeEvent::signedIn:
        return QStringLiteral("signedIn");
    case AuthChangeEvent::tokenRefreshed:
        return QStringLiteral("tokenRefreshed");
    case AuthChangeEvent::signedOut:
        return QStringLiteral("signedOut");
    }
    return QStringLiteral("unknown");
}

void AuthenticationBloc::onAuthStateChange(const AuthStateChange &change) {
    if (!change.event) {
        // A failed recovery or renewal: nothing here handles it, so it counts
        // as an uncaught error of the process and the state stays as it is.
        if (change.error)
            reportUncaughtError(change.error);
        return;
    }
    const AuthenticationStatus status = *change.event == AuthChangeEvent::signedOut
                                            ? AuthenticationStatus::unauthenticated
                                            : AuthenticationStatus::authenticated;
    printLine(QStringLiteral("Auth state changed ") + eventName(*change.event));
    add(AuthenticationStatusChanged{status});
}

void AuthenticationBloc::_onAuthenticationStatusChanged(const AuthenticationStatusChanged &event) {
    switch (event.status) {
    case AuthenticationStatus::unauthenticated:
        emit(AuthenticationUnauthenticated{});
        return;
    case AuthenticationStatus::unknown:
        emit(AuthenticationUnknown{});
        return;
    case AuthenticationStatus::authenticated:
        if (auto user = _tryGetUser())
            emit(AuthenticationAuthenticated{std::move(user)});
        else
            emit(AuthenticationUnauthenticated{});
        return;
    }
}

std::shared_ptr<const User> AuthenticationBloc::_tryGetUser() const {
    const auto user = client_.supabaseClient().currentUser();
    if (!user || !user->email)
        return nullptr;
    const qsizetype at = user->email->indexOf(QLatin1Char('@'));
    if (at < 0)
        return nullptr;
    return std::make_shared<const User>(user->email->left(at));
}

void AuthenticationBloc::add(AuthenticationSignInFailed event) {
    if (client_.supabaseClient().currentUser())
        return;
    emit(AuthenticationUnauthenticated{std::move(event.failure), event.nextTry});
}

void AuthenticationBloc::add(AuthenticationLogoutRequested event) {
    logoutRequests_.add(event);
    // Not waited for: the signed-out event that follows changes the state, and
    // it comes before the backend is even called.
    fireAndForget(client_.signOut());
}

} // namespace vedurix
