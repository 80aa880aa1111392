#pragma once

#include "common/event_stream.h"
#include "common/state_holder.h"
#include "common/subscription.h"
#include "database/remote/supabase_connection.h"
#include "features/authentication/authentication_repository.h"
#include "features/authentication/bloc/authentication_event.h"
#include "features/authentication/bloc/authentication_state.h"

#include <memory>

namespace vedurix {

class VedurixDataBaseClient;

// Turns the backend connection's sign-in events into the one state the screens
// show, and carries out the sign-out the user asks for.
class AuthenticationBloc : public StateHolder<AuthenticationState> {
public:
    // The client's connection must exist already (initializeSupabaseClient).
    explicit AuthenticationBloc(VedurixDataBaseClient &client);

    void add(AuthenticationLogoutRequested event);
    // Told of each sign-out the user asks for, before the sign-out starts; a
    // sign-out for any other reason (a refused session) is not told here.
    EventStream<AuthenticationLogoutRequested> &logoutRequests() { return logoutRequests_; }
    // Shown while nobody is signed in; a session that is still there keeps its state.
    void add(AuthenticationSignInFailed event);

    // The name that the auth-state line prints for an event.
    static QString eventName(AuthChangeEvent event);

private:
    // Sent by the holder itself for each auth-state event; not for the screens.
    struct AuthenticationStatusChanged {
        AuthenticationStatus status;
    };

    void onAuthStateChange(const AuthStateChange &change);
    void add(AuthenticationStatusChanged event) { _onAuthenticationStatusChanged(event); }
    void _onAuthenticationStatusChanged(const AuthenticationStatusChanged &event);
    std::shared_ptr<const User> _tryGetUser() const;

    VedurixDataBaseClient &client_;
    EventStream<AuthenticationLogoutRequested> logoutRequests_;
    Subscription authStateSubscription_;
};

} // namespace vedurix
