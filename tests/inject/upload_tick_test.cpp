#include "inject/inject_fixture.h"

#include "features/hpr/application/synchronize/synchronize_cubit.h"

#include <QRegularExpression>

#include <ostream>

namespace vedurix::test {
namespace {

// What a tick meets, and what it must do about it.
struct TickCase {
    const char *name;
    bool unsyncedRow;
    bool signedIn;
    bool formHoldsStoredCredentials;
    bool autoSync;
    bool expiredSession;
    // The backend refuses the tick's sign-in or renewal.
    bool refusedTokenRequest;
    // Expected requests of the tick and its pass.
    int signIns, renewals, uploads;
    bool signedInAfter;
    bool printsError;
    // A line the tick prints, or none.
    const char *line = nullptr;
};

// Named in test output by its case name, not by its bytes.
void PrintTo(const TickCase &c, std::ostream *out) { *out << c.name; }

class UploadTickTest : public InjectFixture, public ::testing::WithParamInterface<TickCase> {};

TEST_P(UploadTickTest, DoesWhatTheSituationCallsFor) {
    const TickCase &c = GetParam();
    storeCredentials();
    storeSettings({{SettingType::autoSync, c.autoSync ? QStringLiteral("true") : QStringLiteral("false")}});
    // Short-lived tokens make the session count as expired at once.
    if (c.expiredSession)
        backend.setTokenLifetime(std::chrono::seconds(10));
    startProgram();
    ASSERT_TRUE(signedIn()) << "the stored credentials sign in at start";
    backend.setTokenLifetime(std::chrono::seconds(3600));
    if (!c.signedIn) {
        await(client.signOut());
        idle();
    }
    if (!c.formHoldsStoredCredentials)
        inject->loginBloc().add(LoginPasswordChanged{QStringLiteral("something else")});
    const qint64 id = c.unsyncedRow ? insertUnsynced(QStringLiteral("X.hpr")) : -1;
    if (c.refusedTokenRequest)
        backend.failNext("/auth/v1/token", Fault{Fault::Kind::status, 400});
    backend.clearRequests();

    ConsoleCapture console;
    await(inject->uploadTick().run());
    idle();

    if (!c.unsyncedRow) {
        EXPECT_TRUE(backend.requests().empty()) << "no rows, no request at all";
    }
    int signIns = 0, renewals = 0;
    for (const auto &request : backend.requests()) {
        if (request.method != "POST" || request.path != "/auth/v1/token")
            continue;
        ++(request.queryValue("grant_type") == "password" ? signIns : renewals);
    }
    EXPECT_EQ(signIns, c.signIns);
    EXPECT_EQ(renewals, c.renewals);
    EXPECT_EQ(backend.countRequests("POST", "/storage/v1/object/hpr/"), c.uploads);
    EXPECT_EQ(signedIn(), c.signedInAfter);
    // The refused renewal is printed as its error text, "TypeName: message".
    const bool printedError =
        !console.lines().filter(QRegularExpression(QStringLiteral("^\\w*Error: "))).isEmpty();
    EXPECT_EQ(printedError, c.printsError) << console.lines().join('\n').toStdString();
    if (c.line) {
        EXPECT_EQ(console.count(QString::fromUtf8(c.line)), 1) << console.lines().join('\n').toStdString();
    }
    if (c.uploads > 0) {
        const auto stored = await(inject->database().syncedFileDao().getFileWithBytesById(id));
        EXPECT_TRUE(stored && stored->dbSyncedAt);
    }
}

using UploadTickPassTest = InjectFixture;

// A tick that finds a pass still running leaves it alone instead of starting
// a second pass that would send the same file again.
TEST_F(UploadTickPassTest, ATickLeavesARunningPassAlone) {
    storeCredentials();
    startProgram();
    ASSERT_TRUE(signedIn());
    insertUnsynced(QStringLiteral("X.hpr"));
    backend.clearRequests();
    backend.failNext("/storage/v1/object/hpr/", Fault{Fault::Kind::hold, 0, std::chrono::minutes(10)});
    await(inject->uploadTick().run());
    ASSERT_TRUE(waitUntil([&] { return backend.heldRequests() == 1; }));
    ASSERT_TRUE(inject->synchronizeCubit().passRunning());

    await(inject->uploadTick().run());
    backend.releaseHeld();
    // Waits for every pass that was started, so a second one would have sent its requests by now.
    idle();
    EXPECT_EQ(backend.countRequests("POST", "/storage/v1/object/list/"), 1);
    EXPECT_EQ(backend.countRequests("POST", "/storage/v1/object/hpr/"), 1);
    EXPECT_FALSE(inject->synchronizeCubit().passRunning());
    EXPECT_TRUE(await(inject->database().syncedFileDao().getUnsyncedFileIds()).isEmpty());

    // The next tick after the pass starts one again.
    insertUnsynced(QStringLiteral("Y.hpr"));
    await(inject->uploadTick().run());
    idle();
    EXPECT_EQ(backend.countRequests("POST", "/storage/v1/object/hpr/"), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadTickTest,
    ::testing::Values(
        //       name                       row    in     form   auto   exp    fail   sI rn up after  err
        TickCase{"NoUnsyncedRows", false, true, true, true, true, false, 0, 0, 0, true, false},
        TickCase{"SignedOutFormHoldsStored", true, false, true, true, false, false, 1, 0, 0, true, false},
        TickCase{"SignedOutFormHoldsOther", true, false, false, true, false, false, 0, 0, 0, false, false},
        TickCase{"SignedOutSignInRefused", true, false, true, true, false, true, 1, 0, 0, false, false,
                 "Could not sign in"},
        TickCase{"ExpiredSessionIsRenewedFirst", true, true, true, true, true, false, 0, 1, 1, true, false},
        TickCase{"FreshSessionUploadsAtOnce", true, true, true, true, false, false, 0, 0, 1, true, false},
        TickCase{"FailingRenewalSignsOut", true, true, true, true, true, true, 0, 1, 0, false, true},
        TickCase{"AutomaticSendingOff", true, true, true, false, true, false, 0, 0, 0, true, false}),
    [](const ::testing::TestParamInfo<TickCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace vedurix::test
