#pragma once

#include "common/clock.h"
#include "common/event_stream.h"
#include "database/remote/auth_session.h"
#include "database/remote/http_transport.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace vedurix {

class SessionStorage;
class SupabaseConnection;

enum class AuthChangeEvent { signedIn, tokenRefreshed, signedOut };

// One element of the auth-state stream: a change of the session, or, with no
// event, an error notification.
struct AuthStateChange {
    std::optional<AuthChangeEvent> event;
    std::optional<Session> session;
    std::exception_ptr error;
};

using QueryItems = QList<QPair<QString, QString>>;

// Requests to one table of the REST service, schema "public".
class RestTable {
public:
    RestTable(SupabaseConnection &connection, QString table) : connection_(connection), table_(std::move(table)) {}

    // GET with the query items in their order; the answer's JSON. Blanks
    // outside double quotes are dropped from "select".
    QCoro::Task<QJsonValue> select(QueryItems query);
    // POST of one row or a list of rows as the JSON body.
    QCoro::Task<> insert(QJsonValue rows, HttpHeaders extraHeaders = {});

private:
    SupabaseConnection &connection_;
    QString table_;
};

// The connection to the hosted backend: its authentication, storage and REST
// services, as far as this program uses them. Holds the current session,
// renews it before it runs out, and puts every change on the auth-state stream.
class SupabaseConnection {
public:
    static constexpr const char *codeVerifierKey = "supabase.auth.token-code-verifier";
    static constexpr std::chrono::milliseconds refreshTickInterval{10'000};

    SupabaseConnection(QString baseUrl, QString publishableKey, SessionStorage &storage, Clock &clock,
                       std::chrono::milliseconds transferTimeout = HttpTransport::defaultTransferTimeout);
    ~SupabaseConnection();
    SupabaseConnection(const SupabaseConnection &) = delete;
    SupabaseConnection &operator=(const SupabaseConnection &) = delete;

    const std::optional<Session> &currentSession() const { return session_; }
    std::optional<AuthUser> currentUser() const;
    // A new listener first gets the latest change, if there was one.
    EventStream<AuthStateChange> &authStateChanges() { return authStream_; }
    SessionStorage &storage() { return storage_; }
    Clock &clock() { return clock_; }

    QCoro::Task<> signInWithPassword(QString email, QString password);
    // Renews with the current refresh token; joins a renewal already in flight.
    QCoro::Task<Session> refreshSession();
    // Local sign-out first, then the service is told.
    QCoro::Task<> signOut();
    // Makes the session held in text current, renewing it when it is expired.
    QCoro::Task<> recoverSession(QString text);

    // Stores bytes at path in bucket, never over an existing object; the
    // object's key as the service reports it.
    QCoro::Task<QString> upload(QString bucket, QString path, QByteArray bytes);
    QCoro::Task<QList<StorageObject>> list(QString bucket, QByteArray jsonBody);
    QCoro::Task<QByteArray> download(QString bucket, QString path);

    RestTable from(QString table) { return RestTable(*this, std::move(table)); }
    QCoro::Task<HttpResponse> restRequest(QByteArray method, QString table, QueryItems query, QByteArray body,
                                          HttpHeaders extraHeaders);

    // The upload body: the "cacheControl" field, then the file part.
    static QByteArray multipartBody(const QByteArray &boundary, const QString &path, const QByteArray &bytes);
    static QByteArray contentTypeFor(const QString &path);
    static QByteArray clientInfo();

private:
    struct PendingRenewal;

    QCoro::Task<Session> renew(QString refreshToken);
    QCoro::Task<Session> renewWithRetries(QString refreshToken);
    QCoro::Task<HttpResponse> authRequest(QString path, QueryItems query, QJsonObject body,
                                          std::optional<QString> bearer);
    // The token rule: renews an expired session first; the token to send.
    QCoro::Task<QByteArray> bearerForRequest();
    QCoro::Task<> signOutLocally();
    void refreshTick();
    void setSession(Session session, AuthChangeEvent event);
    void notifyError(std::exception_ptr error);
    HttpHeaders commonHeaders() const;

    QString baseUrl_;
    QString publishableKey_;
    SessionStorage &storage_;
    Clock &clock_;
    HttpTransport transport_;
    std::optional<Session> session_;
    EventStream<AuthStateChange> authStream_{EventStream<AuthStateChange>::Replay::Latest};
    std::shared_ptr<PendingRenewal> renewal_;
    Subscription refreshTimer_;
};

} // namespace vedurix
