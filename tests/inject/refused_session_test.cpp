#include "inject/inject_fixture.h"

#include "database/remote/backend_errors.h"
#include "database/remote/supabase_auth.h"
#include "features/user/view/user_status.h"
#include "i18n/strings.h"

namespace vedurix::test {
namespace {

class RefusedSessionTest : public InjectFixture {
protected:
    bool uploaded(qint64 id) {
        const auto row = await(inject->database().syncedFileDao().getFileWithBytesById(id));
        return row && row->dbSyncedAt;
    }
    // Runs upload ticks, as the 5-second timer would, until the file is up or
    // the ticks are used up.
    void tickUntilUploaded(qint64 id, int ticks) {
        for (int tick = 0; tick < ticks && !uploaded(id); ++tick) {
            await(inject->uploadTick().run());
            idle();
        }
    }
    std::string email() const { return signInAddress(QString::fromLatin1(userName)).toStdString(); }
};

// A session the backend no longer accepts is dropped, so the next tick signs in
// again with the stored credentials and the uploads go on by themselves.
TEST_F(RefusedSessionTest, UploadsResumeAfterTheBackendChangesItsSigningSecret) {
    // The session file's folder, which the sign-out rewrites.
    QDir().mkpath(home.filePath(QStringLiteral("tmp")));
    storeCredentials();
    startProgram();
    ASSERT_TRUE(signedIn());
    const qint64 before = insertUnsynced(QStringLiteral("A.hpr"));
    tickUntilUploaded(before, 1);
    ASSERT_TRUE(uploaded(before));

    backend.restartWithNewSigningSecret();
    const qint64 after = insertUnsynced(QStringLiteral("B.hpr"));
    // One tick meets the refusal, one signs in, one uploads.
    tickUntilUploaded(after, 4);
    EXPECT_TRUE(uploaded(after));
    EXPECT_TRUE(signedIn());
    EXPECT_TRUE(std::holds_alternative<AuthenticationAuthenticated>(inject->authenticationBloc().state()));
    EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join('\n').toStdString();
}

// When the stored password no longer works either, the window says signed out,
// and why.
TEST_F(RefusedSessionTest, AStoredPasswordTheBackendRefusesShowsAsSignedOutWithTheReason) {
    setCurrentAppLocale(AppLocale::sv);
    storeCredentials();
    startProgram();
    ASSERT_TRUE(signedIn());
    UserStatus status(inject->authenticationBloc());
    backend.restartWithNewSigningSecret();
    backend.setPassword(email(), "ett annat lösen");
    const qint64 id = insertUnsynced(QStringLiteral("A.hpr"));
    tickUntilUploaded(id, 3);
    EXPECT_FALSE(uploaded(id));
    EXPECT_FALSE(signedIn());
    const auto *signedOut = std::get_if<AuthenticationUnauthenticated>(&inject->authenticationBloc().state());
    ASSERT_NE(signedOut, nullptr);
    ASSERT_TRUE(signedOut->failure.has_value());
    EXPECT_EQ(signedOut->failure->kind, SignInFailureKind::wrongCredentials);
    EXPECT_TRUE(status.toolTip().startsWith("Ej inloggad")) << status.toolTip().toStdString();
    EXPECT_TRUE(status.toolTip().contains("Fel användarnamn eller lösenord")) << status.toolTip().toStdString();
}

// A refusal by the service's access rules is no refusal of the token: the
// session stays.
TEST(RefusedToken, OnlyTheTokensOwnRefusalsCount) {
    const struct {
        std::exception_ptr error;
        bool refusesToken;
    } cases[] = {
        {std::make_exception_ptr(StorageError("invalid signature", "Unauthorized", "403")), true},
        {std::make_exception_ptr(StorageError("jwt expired", "Unauthorized", "403")), true},
        {std::make_exception_ptr(StorageError("\"exp\" claim timestamp check failed", "InvalidJWT", "400")), true},
        {std::make_exception_ptr(RestError("JWSError JWSInvalidSignature", 401)), true},
        {std::make_exception_ptr(RestError("JWT expired", 401)), true},
        {std::make_exception_ptr(StorageError("new row violates row-level security policy", "Unauthorized", "403")),
         false},
        {std::make_exception_ptr(StorageError("The resource already exists", "Duplicate", "409")), false},
        {std::make_exception_ptr(RestError("Invalid API key", 401)), false},
        {std::make_exception_ptr(BackendUnreachableError("Connection refused")), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SupabaseAuth::refusesToken(c.error), c.refusesToken) << errorText(c.error).toStdString();
}

} // namespace
} // namespace vedurix::test
