#pragma once

#include "common/clock.h"
#include "common/event_stream.h"
#include "database/remote/auth_session.h"
#include "database/remote/backend_endpoint.h"
#include "database/remote/http_transport.h"
#include "database/remote/supabase_auth.h"
#include "database/remote/supabase_rest.h"
#include "database/remote/supabase_storage.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace vedurix {

class SessionStorage;
class WaitingPolicy;

// The connection to the hosted backend, as far as this program uses it: the
// one object the rest of the program talks to. Authentication (sessions and
// their renewal), storage and REST each live in a part of their own that
// shares this connection's endpoint.
class SupabaseConnection {
public:
    SupabaseConnection(QString baseUrl, QString publishableKey, SessionStorage &storage, Clock &clock,
                       WaitingPolicy &waits,
                       std::chrono::milliseconds transferTimeout = HttpTransport::defaultTransferTimeout)
        : endpoint_(std::move(baseUrl), std::move(publishableKey), clock, transferTimeout),
          auth_(endpoint_, storage, clock, waits), storage_(endpoint_, auth_), rest_(endpoint_, auth_) {}
    SupabaseConnection(const SupabaseConnection &) = delete;
    SupabaseConnection &operator=(const SupabaseConnection &) = delete;

    const std::optional<Session> &currentSession() const { return auth_.currentSession(); }
    std::optional<AuthUser> currentUser() const { return auth_.currentUser(); }
    // A new listener first gets the latest change, if there was one.
    EventStream<AuthStateChange> &authStateChanges() { return auth_.authStateChanges(); }

    QCoro::Task<> signInWithPassword(QString email, QString password) {
        return auth_.signInWithPassword(std::move(email), std::move(password));
    }
    QCoro::Task<Session> refreshSession() { return auth_.refreshSession(); }
    QCoro::Task<> signOut() { return auth_.signOut(); }
    QCoro::Task<> recoverSession(QString text) { return auth_.recoverSession(std::move(text)); }
    int renewalsInProgress() const { return auth_.renewalsInProgress(); }

    QCoro::Task<QString> upload(QString bucket, QString path, QByteArray bytes) {
        return storage_.upload(std::move(bucket), std::move(path), std::move(bytes));
    }
    QCoro::Task<QString> upload(QString bucket, QString path, std::unique_ptr<QIODevice> bytes) {
        return storage_.upload(std::move(bucket), std::move(path), std::move(bytes));
    }
    QCoro::Task<QList<StorageObject>> list(QString bucket, QByteArray jsonBody) {
        return storage_.list(std::move(bucket), std::move(jsonBody));
    }
    QCoro::Task<QByteArray> download(QString bucket, QString path) {
        return storage_.download(std::move(bucket), std::move(path));
    }

    RestTable from(QString table) { return rest_.from(std::move(table)); }
    // A table request of its own shape (an exact query text, extra headers).
    QCoro::Task<HttpResponse> restRequest(QByteArray method, QString table, QueryItems query, QByteArray body,
                                          HttpHeaders extraHeaders) {
        return rest_.request(std::move(method), std::move(table), std::move(query), std::move(body),
                             std::move(extraHeaders));
    }

private:
    BackendEndpoint endpoint_;
    SupabaseAuth auth_;
    SupabaseStorage storage_;
    SupabaseRest rest_;
};

} // namespace vedurix
