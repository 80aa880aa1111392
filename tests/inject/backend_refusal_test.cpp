// How the program behaves, left alone with files waiting, when the backend
// says no: it waits politely and comes back by itself. Each case runs the real
// composition root on its 5-second tick and counts what reaches the backend.
#include "inject/inject_fixture.h"

#include "features/authentication/authentication_repository.h"

#include <ostream>

namespace vedurix::test {
namespace {

using namespace std::chrono_literals;

class BackendRefusalFixture : public InjectFixture {
protected:
    // The clock runs ahead here while a renewal that nothing waits for may
    // still be on its way over loopback; a minute of it must not count as a
    // silent link.
    BackendRefusalFixture() : InjectFixture(std::chrono::hours(24)) {}

    // Lets the program run on its own for a while, tick by tick.
    void runFor(std::chrono::milliseconds span) {
        for (std::chrono::milliseconds done{0}; done < span; done += Inject::uploadTickInterval) {
            clock.advance(Inject::uploadTickInterval);
            idle();
        }
    }
    QList<qint64> insertWaiting(int count, const QString &prefix = QStringLiteral("Skordare")) {
        QList<qint64> ids;
        for (int i = 0; i < count; ++i)
            ids.append(insertUnsynced(prefix + QString::number(i) + QStringLiteral(".hpr")));
        return ids;
    }
    int unsynced() { return int(await(inject->database().syncedFileDao().getUnsyncedFileIds()).size()); }
    int uploads() const { return backend.countRequests("POST", "/storage/v1/object/hpr/"); }
    int storageRequests() const { return backend.countRequests("POST", "/storage/v1/object/"); }
    // Sign-ins and renewals alike.
    int tokenRequests() const { return backend.countRequests("POST", "/auth/v1/token"); }
    std::string email() const { return signInAddress(QString::fromLatin1(userName)).toStdString(); }
    // The backend's clock follows the manual one.
    std::function<QDateTime()> clockTime() {
        return [this] { return clock.now(); };
    }
};

// One refusal the storage service keeps answering uploads with.
struct UploadRefusalCase {
    const char *name;
    const char *pathPrefix;
    Fault fault;
    // Storage requests in the first two minutes with five files waiting.
    int requestsInTwoMinutes;
};

void PrintTo(const UploadRefusalCase &c, std::ostream *out) { *out << c.name; }

class UploadRefusalTest : public BackendRefusalFixture, public ::testing::WithParamInterface<UploadRefusalCase> {};

// Each file waits after a refusal, doubling its wait, instead of being sent
// again on every tick; once the backend takes the files, they go up by
// themselves within the longest wait.
TEST_P(UploadRefusalTest, EachFileWaitsAndGoesUpOnceTheBackendTakesIt) {
    const UploadRefusalCase &c = GetParam();
    storeCredentials();
    backend.setClock(clockTime());
    startProgram();
    ASSERT_TRUE(signedIn());
    insertWaiting(5);
    backend.clearRequests();
    backend.failAlways(c.pathPrefix, c.fault);

    runFor(2min);
    const int requests = storageRequests();
    RecordProperty("storage_requests_in_two_minutes", requests);
    RecordProperty("uploads_in_two_minutes", uploads());
    EXPECT_EQ(requests, c.requestsInTwoMinutes) << "uploads among them: " << uploads();
    EXPECT_EQ(unsynced(), 5);
    EXPECT_TRUE(signedIn()) << "a refused upload is no refused session";

    // Nothing more for a while, then the backend takes the files again.
    runFor(10min);
    backend.clearFaults();
    runFor(30min);
    EXPECT_EQ(unsynced(), 0) << "the files go up by themselves within the longest wait";
    EXPECT_EQ(backend.objects("hpr").size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UploadRefusalTest,
    ::testing::Values(
        // The bucket's access rules refuse the insert: HTTP 400 with "statusCode" 403.
        // Tried at the first tick and once more a minute later: a listing and an upload each time.
        UploadRefusalCase{
            "AccessRuleRefusal", "/storage/v1/object/hpr/",
            Fault{Fault::Kind::status, 403, 0ms, "Unauthorized", "new row violates row-level security policy"}, 20},
        UploadRefusalCase{"ServerError", "/storage/v1/object/hpr/",
                          Fault{Fault::Kind::status, 500, 0ms, "internal", "Internal Server Error"}, 20},
        // A missing bucket refuses the listing already, so no upload is sent.
        UploadRefusalCase{"MissingBucket", "/storage/v1/object/",
                          Fault{Fault::Kind::status, 404, 0ms, "Bucket not found", "Bucket not found"}, 10},
        // The service asks for ten minutes: after the first try nothing more within two.
        UploadRefusalCase{"BusyWithRetryAfter", "/storage/v1/object/hpr/",
                          Fault{Fault::Kind::status, 503, 0ms, "busy", "Service Unavailable", 600}, 10}),
    [](const ::testing::TestParamInfo<UploadRefusalCase> &info) { return std::string(info.param.name); });

using RefusedPasswordTest = BackendRefusalFixture;

// A stored password the auth service refuses is not sent again on every tick;
// a password the user types tries at once; the right one back at the service
// lets the files go up by themselves.
TEST_F(RefusedPasswordTest, AutomaticSignInBacksOffAndComesBackByItself) {
    storeCredentials();
    backend.setClock(clockTime());
    backend.setPassword(email(), "changed by the maker");
    startProgram();
    ASSERT_FALSE(signedIn());
    insertWaiting(3);

    runFor(2min);
    const int signIns = signInRequests();
    RecordProperty("sign_ins_in_two_minutes", signIns);
    // At start, then after 5, 10, 20 and 40 seconds more.
    EXPECT_EQ(signIns, 5);
    const auto *refused = std::get_if<AuthenticationUnauthenticated>(&inject->authenticationBloc().state());
    ASSERT_NE(refused, nullptr);
    ASSERT_TRUE(refused->nextTry) << "the status line can say when the next try is";
    EXPECT_GT(*refused->nextTry, clock.now());

    // An hour later the automatic tries come every ten minutes at most.
    backend.clearRequests();
    runFor(60min);
    RecordProperty("sign_ins_in_the_hour_after", signInRequests());
    EXPECT_LE(signInRequests(), 9);
    EXPECT_GE(signInRequests(), 7);

    // The maker puts the password back: within the longest wait the files go up.
    backend.setPassword(email(), std::string(password));
    runFor(10min + 5s);
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(unsynced(), 0);
}

TEST_F(RefusedPasswordTest, APasswordTypedInTheFormTriesAtOnce) {
    storeCredentials();
    backend.setClock(clockTime());
    backend.setPassword(email(), "changed by the maker");
    startProgram();
    insertWaiting(1);
    runFor(3min); // the automatic tries now wait long
    backend.setPassword(email(), std::string(password));
    const int before = signInRequests();

    LoginBloc &form = inject->loginBloc();
    form.add(LoginUsernameChanged{QString::fromLatin1(userName)});
    form.add(LoginPasswordChanged{QString::fromUtf8(password)});
    form.add(LoginSubmitted{});
    clock.advance(AuthenticationRepository::logInDelay);
    idle();
    EXPECT_EQ(signInRequests(), before + 1);
    EXPECT_TRUE(signedIn());
    runFor(5s);
    EXPECT_EQ(unsynced(), 0);
}

// The auth service's own "too many requests" is honoured like a refusal, and
// for at least as long as it asks.
TEST_F(RefusedPasswordTest, TooManyRequestsFromTheAuthServiceIsHonoured) {
    storeCredentials();
    backend.setClock(clockTime());
    backend.failAlways("/auth/v1/token", Fault{Fault::Kind::status, 429, 0ms, "over_request_rate_limit",
                                               "Request rate limit reached", 300});
    startProgram();
    ASSERT_FALSE(signedIn());
    insertWaiting(1);
    runFor(5min - 10s);
    EXPECT_EQ(signInRequests(), 1) << "nothing before the five minutes asked for";
    backend.clearFaults();
    runFor(15s);
    EXPECT_EQ(signInRequests(), 2);
    EXPECT_TRUE(signedIn());
}

// The program's clock against the backend's.
struct ClockCase {
    const char *name;
    // How far the backend's clock is from the program's.
    std::chrono::seconds backendOffset;
};

void PrintTo(const ClockCase &c, std::ostream *out) { *out << c.name; }

class WrongClockTest : public BackendRefusalFixture, public ::testing::WithParamInterface<ClockCase> {};

// Sessions are judged on the backend's clock: a program clock hours off renews
// about as often as a right one, and never sends a token the backend has let
// expire.
TEST_P(WrongClockTest, RenewsAsOftenAsARightClock) {
    const ClockCase &c = GetParam();
    storeCredentials();
    backend.setClock(clockTime(), c.backendOffset);
    startProgram();
    ASSERT_TRUE(signedIn());

    // Six files in the first 72 seconds, one every 12.
    for (int i = 0; i < 6; ++i) {
        insertUnsynced(QStringLiteral("tidig%1.hpr").arg(i));
        runFor(10s);
        clock.advance(2s);
        idle();
    }
    const int early = tokenRequests();
    RecordProperty("token_requests_in_72_seconds", early);
    EXPECT_EQ(early, 1) << "the sign-in at start, and no renewal";
    EXPECT_EQ(unsynced(), 0);

    // Two hours with a file every ten minutes; the backend's tokens live an hour.
    for (int i = 0; i < 12; ++i) {
        insertUnsynced(QStringLiteral("senare%1.hpr").arg(i));
        runFor(10min);
    }
    const int tokens = tokenRequests();
    const int refusedTokens = backend.countAnswers("/storage/", 400) + backend.countAnswers("/storage/", 403);
    RecordProperty("token_requests_in_two_hours", tokens);
    RecordProperty("refused_tokens_in_two_hours", refusedTokens);
    EXPECT_LE(tokens, 3) << "the sign-in and a renewal about every hour";
    EXPECT_EQ(refusedTokens, 0) << "no token sent that the backend has let expire";
    EXPECT_EQ(unsynced(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WrongClockTest,
                         ::testing::Values(ClockCase{"RightClock", 0s}, ClockCase{"ThreeHoursAhead", -3h},
                                           ClockCase{"ThreeHoursBehind", 3h}),
                         [](const ::testing::TestParamInfo<ClockCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace vedurix::test
