#pragma once

#include "common/errors.h"
#include "database/remote/auth_session.h"
#include "database/remote/http_transport.h"
#include "database/remote/supabase_connection.h"
#include "database/remote/waiting_policy.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>

namespace vedurix {

class Clock;
class SessionStorage;

class ClientStateError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// The program's holder of the backend connection, with the few operations the
// program performs itself. The program uses the one instance(); tests build
// their own against a backend of their choosing.
class VedurixDataBaseClient {
public:
    static constexpr const char *bucket = "hpr";
    static constexpr const char *sessionItem = "session";

    VedurixDataBaseClient(QString baseUrl, QString publishableKey, Clock &clock,
                          std::chrono::milliseconds transferTimeout = HttpTransport::defaultTransferTimeout);
    ~VedurixDataBaseClient();
    VedurixDataBaseClient(const VedurixDataBaseClient &) = delete;
    VedurixDataBaseClient &operator=(const VedurixDataBaseClient &) = delete;

    // The process-wide client on the build's backend, made on first use.
    static VedurixDataBaseClient &instance();

    // Creates the connection on store and returns at once; the saved session,
    // if any, is recovered afterwards. Throws ClientStateError when called twice.
    void initializeSupabaseClient(std::unique_ptr<SessionStorage> store);
    // True while the recovery started by initializeSupabaseClient runs.
    bool recovering() const { return recovering_; }
    // Session renewals on their way (none before the connection is made).
    int renewalsInProgress() const { return _supabaseClient ? _supabaseClient->renewalsInProgress() : 0; }

    // Throws ClientStateError before initializeSupabaseClient.
    SupabaseConnection &supabaseClient() const;
    // How this program waits when the backend refuses, and the backend's clock.
    WaitingPolicy &waits() { return waits_; }
    const WaitingPolicy &waits() const { return waits_; }

    // Every outcome is noted in waits(): an answered refusal holds automatic
    // sign-ins back for a while, a success ends that.
    QCoro::Task<> signInWithEmail(QString email, QString password);
    QCoro::Task<> signOut();
    // Stores bytes under the signed-in user's folder and key; the object's key.
    QCoro::Task<QString> uploadFile(QByteArray bytes, QString key);
    // The same with the bytes read in pieces from a random-access device as
    // they are sent, so a large file is never held whole.
    QCoro::Task<QString> uploadFile(std::unique_ptr<QIODevice> bytes, QString key);
    // The objects of the user's folder that the service's search for key finds.
    QCoro::Task<QList<StorageObject>> findFiles(QString key);

private:
    QCoro::Task<> restoreSession(QCoro::Task<std::optional<QString>> stored);

    QString baseUrl_;
    QString publishableKey_;
    Clock &clock_;
    WaitingPolicy waits_;
    std::chrono::milliseconds transferTimeout_;
    std::unique_ptr<SessionStorage> store_;
    std::unique_ptr<SupabaseConnection> _supabaseClient;
    bool recovering_ = false;
};

} // namespace vedurix
