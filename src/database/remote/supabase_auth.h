#pragma once

#include "common/clock.h"
#include "common/event_stream.h"
#include "common/subscription.h"
#include "database/remote/auth_session.h"
#include "database/remote/backend_endpoint.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace vedurix {

class SessionStorage;
class WaitingPolicy;

enum class AuthChangeEvent { signedIn, tokenRefreshed, signedOut };

// One element of the auth-state stream: a change of the session, or, with no
// event, an error notification.
struct AuthStateChange {
    std::optional<AuthChangeEvent> event;
    std::optional<Session> session;
    std::exception_ptr error;
};

// The authentication side of the connection: signs in and out, keeps the
// current session, renews it before it runs out, and puts every change on the
// auth-state stream. Storage and REST requests ask it for their token.
class SupabaseAuth {
public:
    static constexpr const char *codeVerifierKey = "supabase.auth.token-code-verifier";
    static constexpr std::chrono::milliseconds refreshTickInterval{10'000};

    // Sessions are judged on the backend's clock as waits keeps it.
    SupabaseAuth(BackendEndpoint &endpoint, SessionStorage &storage, Clock &clock, WaitingPolicy &waits);
    ~SupabaseAuth();
    SupabaseAuth(const SupabaseAuth &) = delete;
    SupabaseAuth &operator=(const SupabaseAuth &) = delete;

    const std::optional<Session> &currentSession() const { return session_; }
    std::optional<AuthUser> currentUser() const;
    // A new listener first gets the latest change, if there was one.
    EventStream<AuthStateChange> &authStateChanges() { return authStream_; }

    QCoro::Task<> signInWithPassword(QString email, QString password);
    // Renews with the current refresh token; joins a renewal already in flight.
    // When the session changes while the renewal runs (a sign-out, a new
    // sign-in), the renewal's outcome is dropped and the caller gets the
    // session that is current then, or AuthSessionMissingError without one.
    QCoro::Task<Session> refreshSession();
    // Local sign-out first, then the service is told.
    QCoro::Task<> signOut();
    // Makes the session held in text current, renewing it when it is expired.
    QCoro::Task<> recoverSession(QString text);

    // The token rule of storage and REST requests: renews an expired session
    // first; the "Authorization" value to send.
    QCoro::Task<QByteArray> authorizationForRequest();
    // Throws `failure` of a storage or REST request sent with `authorizationSent`
    // (returns when there is none). When the service refused that token itself
    // (expired, revoked, signed with a key it no longer has), the session it
    // belongs to is over: it ends first, as a local sign-out would, so the next
    // sign-in starts afresh instead of every request failing alike.
    QCoro::Task<> throwRequestFailure(std::exception_ptr failure, QByteArray authorizationSent);
    // Whether a storage or REST error says the token sent was not valid.
    static bool refusesToken(const std::exception_ptr &failure);
    // Renewals on their way, including one whose session has since ended:
    // whoever ends the program's run waits for them, as they still use it.
    int renewalsInProgress() const { return renewalsInProgress_; }

private:
    struct PendingRenewal;

    QCoro::Task<Session> renew(QString refreshToken);
    QCoro::Task<Session> renewWithRetries(QString refreshToken);
    QCoro::Task<HttpResponse> authRequest(QString path, QueryItems query, QJsonObject body,
                                          std::optional<QString> bearerToken);
    QCoro::Task<> signOutLocally();
    void refreshTick();
    // Every change of the current session goes through here, so a renewal can
    // tell whether the session it started from is still the current one.
    void replaceSession(std::optional<Session> session);
    void notifyError(std::exception_ptr error);

    BackendEndpoint &endpoint_;
    SessionStorage &storage_;
    Clock &clock_;
    WaitingPolicy &waits_;
    std::optional<Session> session_;
    quint64 sessionGeneration_ = 0;
    EventStream<AuthStateChange> authStream_{EventStream<AuthStateChange>::Replay::Latest};
    std::shared_ptr<PendingRenewal> renewal_;
    int renewalsInProgress_ = 0;
    Subscription refreshTimer_;
};

} // namespace vedurix
