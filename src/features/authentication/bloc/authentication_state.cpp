#include "features/authentication/bloc/authentication_state.h"

namespace vedurix {

QString toString(const AuthenticationState &state) {
    if (const auto *authenticated = std::get_if<AuthenticationAuthenticated>(&state))
        return QStringLiteral("AuthenticationState.authenticated(user: %1)")
            .arg(authenticated->user ? authenticated->user->name() : QString());
    if (std::holds_alternative<AuthenticationUnauthenticated>(state))
        return QStringLiteral("AuthenticationState.unauthenticated()");
    return QStringLiteral("AuthenticationState.unknown()");
}

} // namespace vedurix
