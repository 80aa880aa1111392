#pragma once

#include "database/remote/local_session_store.h"
#include "database/remote/supabase_client.h"
#include "services/secret_protection/secret_protection.h"
#include "support/async.h"
#include "support/manual_clock.h"
#include "support/test_secret_sealer.h"
#include "test_backend.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vedurix::test {

// A client on its own session file and manual clock, talking to a fresh
// in-process backend that knows one user.
class RemoteFixture : public ::testing::Test {
protected:
    static constexpr const char *email = "machine@example.test";
    static constexpr const char *password = "correct horse";

    RemoteFixture()
        : clock(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch())),
          sealer(dir.filePath(QStringLiteral("keys")), "0123456789abcdef"), protection(sealer),
          client(backend.baseUrl(), backend.publishableKey(), clock) {
        userId = backend.addUser(email, password);
    }

    QString sessionPath() const { return dir.filePath(QStringLiteral("map.json")); }
    std::unique_ptr<LocalSessionStore> newStore() {
        return std::make_unique<LocalSessionStore>(protection, sessionPath());
    }
    void writeSessionFile(const QJsonObject &session) {
        LocalSessionStore(protection, sessionPath())
            .storeMapToFile(QJsonObject{{QStringLiteral("session"),
                                         QString::fromUtf8(QJsonDocument(session).toJson(QJsonDocument::Compact))}});
    }
    void initialize() {
        client.initializeSupabaseClient(newStore());
        ASSERT_TRUE(waitUntil([&] { return !client.recovering(); }));
    }
    void signIn() {
        initialize();
        await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
    }
    SupabaseConnection &connection() { return client.supabaseClient(); }
    qint64 nowSecs() const { return clock.now().toSecsSinceEpoch(); }

    QTemporaryDir dir;
    TestBackend backend;
    ManualClock clock;
    test::TestSecretSealer sealer;
    SealerSecretProtection protection;
    VedurixDataBaseClient client;
    std::string userId;
};

} // namespace vedurix::test
