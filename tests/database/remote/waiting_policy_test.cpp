/*
 * Feeds WaitingPolicy failures, successes and backend answers and checks the waits it works out. A
 * failure goes in as an exception pointer; the wait returned for it, the due check and the time of
 * the next try must then agree. Upload waits belong to a file id, while the sign-in wait and the
 * clock offset belong to the policy as a whole, so rows of a table run on one policy take a new
 * id, reset, or build on the row before.
 */
#include "database/remote/waiting_policy.h"

#include "database/remote/backend_errors.h"
#include "database/remote/http_transport.h"
#include "support/manual_clock.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>

namespace vedurix::test {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// Packs an error as a catch block would hand it on, as a std::exception_ptr, with the wait the
// backend asked for set on it first.
template <class E>
std::exception_ptr failure(E error, std::optional<milliseconds> retryAfter = std::nullopt) {
    // Decided at compile time, so error types without setRetryAfter can be passed too; for those a
    // given retryAfter is dropped.
    if constexpr (std::is_base_of_v<AsksToWait, E>)
        error.setRetryAfter(retryAfter);
    return std::make_exception_ptr(std::move(error));
}

// Builds a three-part token whose last part is fixed text, not a computed signature, so it serves
// for reading the payload only. With no issuedAt the iat claim is left out altogether, which is
// not the same as an iat of zero.
QString token(std::optional<qint64> issuedAt) {
    auto part = [](const QJsonObject &object) {
        return QString::fromLatin1(QJsonDocument(object)
                                       .toJson(QJsonDocument::Compact)
                                       .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    QJsonObject payload{{QStringLiteral("sub"), QStringLiteral("u")}, {QStringLiteral("exp"), 4102444800.0}};
    if (issuedAt)
        payload.insert(QStringLiteral("iat"), double(*issuedAt));
    return part(QJsonObject{{QStringLiteral("alg"), QStringLiteral("HS256")}}) + QLatin1Char('.') + part(payload) +
           QStringLiteral(".c2ln");
}

HttpResponse answer(int status, HttpHeaders headers = {}) {
    HttpResponse response;
    response.status = status;
    response.headers = std::move(headers);
    return response;
}

class WaitingPolicyTest : public ::testing::Test {
protected:
    // Must stay above the policy, which takes it in its constructor, as members are built in the
    // order they are declared. The dates in the tests below are set against this noon: 15:00 GMT
    // is 3 h ahead of it, 11:59:30 is 30 s behind.
    ManualClock clock{QDateTime(QDate(2025, 3, 4), QTime(12, 0), QTimeZone::utc())};
    WaitingPolicy waits{clock};
};

// Which failed uploads wait, how long at first, and what the status line calls them.
TEST_F(WaitingPolicyTest, SortsUploadFailuresIntoWaitsAndRoadsOfTheirOwn) {
    // The status alone does not decide: one 403 waits as a refusal, another has no wait, and they
    // differ only in the message. AuthRetryableError waits with a status of 502 but not without
    // one. A wait the backend asks for is kept between two bounds: 10 min is used as asked, 30 s
    // is raised to the first wait of 1 min, and 72 h is cut to longestRetryAfter.
    const struct {
        const char *name;
        std::exception_ptr failure;
        std::optional<milliseconds> wait; // none: no wait, the failure has a road of its own
        UploadRefusal refusal = UploadRefusal::serverError;
    } cases[] = {
        {"access rules", failure(StorageError("new row violates row-level security policy", "Unauthorized", "403")),
         1min, UploadRefusal::refused},
        {"missing bucket", failure(StorageError("Bucket not found", "Bucket not found", "404")), 1min,
         UploadRefusal::refused},
        {"too large", failure(StorageError("The object exceeded the maximum allowed size", "Payload too large", "413")),
         1min, UploadRefusal::refused},
        {"invalid key", failure(StorageError("Invalid key: x", "InvalidKey", "400")), 1min, UploadRefusal::refused},
        {"server error", failure(StorageError("Internal Server Error", "internal", "500")), 1min},
        {"busy, asking for ten minutes", failure(StorageError("busy", "busy", "503"), 10min), 10min},
        {"too many, asking for less than the wait", failure(StorageError("slow down", "", "429"), 30s), 1min},
        {"asking for days", failure(StorageError("busy", "", "503"), 72h), WaitingPolicy::longestRetryAfter},
        {"unreadable answer", failure(BackendFormatError("The upload answer has no \"Key\"")), 1min},
        {"auth service down at renewal", failure(AuthRetryableError("bad gateway", "502")), 1min},
        {"no answer", failure(BackendUnreachableError("Connection refused")), std::nullopt},
        {"no answer at renewal", failure(AuthRetryableError("Connection refused")), std::nullopt},
        {"nobody signed in", failure(NotSignedInError("Nobody is signed in")), std::nullopt},
        {"token refused", failure(StorageError("invalid signature", "Unauthorized", "403")), std::nullopt},
        {"token refused by name", failure(StorageError("jwt expired", "InvalidJWT", "400")), std::nullopt},
        {"renewal refused", failure(AuthError("Invalid Refresh Token", "400", "refresh_token_not_found")),
         std::nullopt},
    };
    // A new id for each row, since a second failure of one id would double its wait and spoil the
    // expected first wait.
    qint64 id = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        EXPECT_EQ(waits.noteUploadFailure(id, c.failure), c.wait);
        EXPECT_EQ(waits.uploadDue(id), !c.wait);
        const std::optional<UploadWait> next = waits.nextUploadTry({id});
        ASSERT_EQ(next.has_value(), c.wait.has_value());
        if (next) {
            EXPECT_EQ(next->refusal, c.refusal);
            EXPECT_EQ(next->nextTry, clock.now().addMSecs(c.wait->count()));
        }
    }
}

// Each refusal of the same file doubles its wait up to the cap, a file goes
// exactly when its wait ends, and files wait each on their own.
TEST_F(WaitingPolicyTest, UploadWaitsDoublePerFileUpToTheCap) {
    const auto refused = failure(StorageError("new row violates row-level security policy", "Unauthorized", "403"));
    const qint64 file = 1, other = 2;
    // Doubling 16 min would give 32, which is cut to 30, and the second 30 shows that the wait
    // then stays there. Each failure is noted after the wait before it has ended, so running out
    // of time does not reset the count.
    for (const milliseconds expected : {1min, 2min, 4min, 8min, 16min, 30min, 30min}) {
        SCOPED_TRACE(expected.count());
        EXPECT_EQ(waits.noteUploadFailure(file, refused), expected);
        EXPECT_TRUE(waits.uploadDue(other)) << "a file never tried does not wait for another";
        clock.advance(expected - 1s);
        EXPECT_FALSE(waits.uploadDue(file));
        clock.advance(1s);
        EXPECT_TRUE(waits.uploadDue(file));
    }
    EXPECT_EQ(waits.noteUploadFailure(other, refused), 1min) << "its own wait starts from the first";

    waits.noteUploadDone(file);
    EXPECT_TRUE(waits.uploadDue(file));
    EXPECT_EQ(waits.noteUploadFailure(file, refused), 1min) << "a file that went up starts afresh";

    waits.forgetUploadWaits();
    EXPECT_TRUE(waits.uploadDue(file));
    EXPECT_TRUE(waits.uploadDue(other));
}

TEST_F(WaitingPolicyTest, TheNextUploadTryIsTheEarliestAmongTheFilesAsked) {
    const auto refused = failure(StorageError("Bucket not found", "Bucket not found", "404"));
    const auto broken = failure(StorageError("Internal Server Error", "", "500"));
    waits.noteUploadFailure(1, refused);
    waits.noteUploadFailure(1, refused);                                       // 2 min
    waits.noteUploadFailure(2, broken);                                        // 1 min
    waits.noteUploadFailure(3, failure(StorageError("busy", "", "503"), 20s)); // 1 min as well
    // File 1 is due in 120 s and file 2 in 60 s, so the answer is file 2's time together with file
    // 2's refusal.
    EXPECT_EQ(waits.nextUploadTry({1, 2}), (UploadWait{clock.now().addSecs(60), UploadRefusal::serverError}));
    // File 4 has no wait and is skipped; it does not turn the answer into a try right now.
    EXPECT_EQ(waits.nextUploadTry({1, 4}), (UploadWait{clock.now().addSecs(120), UploadRefusal::refused}));
    EXPECT_EQ(waits.nextUploadTry({4}), std::nullopt) << "a file that never failed does not wait";
    clock.advance(1min);
    EXPECT_EQ(waits.nextUploadTry({2, 3}), std::nullopt) << "waits that ended are over";
    // 60 of file 1's 120 s are left, and the ended waits of 2 and 3 do not count as earlier tries.
    EXPECT_EQ(waits.nextUploadTry({1, 2, 3}), (UploadWait{clock.now().addSecs(60), UploadRefusal::refused}));
}

// Automatic sign-ins after a refusal wait from the tick's 5 s, doubling, up to
// 10 min; an unanswered try does not count; a 429 waits as long as it asks.
TEST_F(WaitingPolicyTest, AutomaticSignInsBackOffAfterARefusal) {
    const auto wrongPassword = failure(AuthError("Invalid login credentials", "400", "invalid_credentials"));
    EXPECT_TRUE(waits.automaticSignInDue());
    EXPECT_EQ(waits.nextAutomaticSignIn(), std::nullopt);
    // 320 s doubled would be 640, which the cap cuts to 600.
    for (const milliseconds expected : {5s, 10s, 20s, 40s, 80s, 160s, 320s, 600s, 600s}) {
        SCOPED_TRACE(expected.count());
        EXPECT_EQ(waits.noteSignInFailure(wrongPassword), expected);
        EXPECT_EQ(waits.nextAutomaticSignIn(), clock.now().addMSecs(expected.count()));
        clock.advance(expected - 1s);
        EXPECT_FALSE(waits.automaticSignInDue());
        clock.advance(1s);
        EXPECT_TRUE(waits.automaticSignInDue());
        EXPECT_EQ(waits.nextAutomaticSignIn(), std::nullopt);
    }
    waits.noteSignInDone();
    EXPECT_EQ(waits.noteSignInFailure(wrongPassword), 5s) << "a success starts the waits afresh";
    waits.noteSignInDone();

    const struct {
        const char *name;
        std::exception_ptr failure;
        std::optional<milliseconds> wait;
    } cases[] = {
        {"no answer", failure(BackendUnreachableError("Connection refused")), std::nullopt},
        {"no answer from the service", failure(AuthRetryableError("Connection refused")), std::nullopt},
        {"too many requests", failure(AuthError("Request rate limit reached", "429"), 300s), 300s},
        {"too many requests without a wait", failure(AuthError("Request rate limit reached", "429")), 5s},
        {"server error", failure(AuthRetryableError("Internal Server Error", "500")), 5s},
        {"unreadable answer", failure(BackendFormatError("A session without a user")), 5s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(waits.noteSignInFailure(c.failure), c.wait);
        // Rows without a wait leave sign-ins due. The reset after each row keeps the later ones at
        // 5 s, which would otherwise grow by doubling.
        EXPECT_EQ(waits.automaticSignInDue(), !c.wait);
        waits.noteSignInDone();
    }
}

// The backend's clock comes from the token's issue time, else the answer's
// Date; without either the last known offset stays.
TEST_F(WaitingPolicyTest, TakesTheBackendsClockFromTheTokenOrTheAnswer) {
    const qint64 now = clock.now().toSecsSinceEpoch();
    const HttpResponse dated = answer(200, {{"Date", "Tue, 04 Mar 2025 15:00:00 GMT"}}); // 3 h ahead
    // The row order matters, as the last one expects the -30 s left by the row before it. In the
    // row with a token 3 h behind, the answer's Date is 3 h ahead, so -3h proves that the token is
    // asked first.
    const struct {
        const char *name;
        QString accessToken;
        HttpResponse answer;
        milliseconds offset;
    } cases[] = {
        {"issue time, ahead", token(now + 3LL * 3600), dated, 3h},
        {"issue time, behind", token(now - 3LL * 3600), dated, -3h},
        {"issue time, right", token(now), answer(200), 0s},
        {"no issue time: the Date", token(std::nullopt), dated, 3h},
        {"no JWT: the Date", QStringLiteral("opaque"), answer(200, {{"date", "Tue, 04 Mar 2025 11:59:30 GMT"}}), -30s},
        {"neither: as before", QStringLiteral("opaque"), answer(200, {{"Date", "yesterday"}}), -30s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        waits.noteBackendTime(c.accessToken, c.answer);
        EXPECT_EQ(waits.clockOffset(), c.offset);
        EXPECT_EQ(waits.backendNow(), clock.now().addMSecs(c.offset.count()));
    }
    clock.advance(1h);
    EXPECT_EQ(waits.backendNow(), clock.now().addSecs(-30)) << "the offset moves along with the clock";
}

TEST(WaitingPolicyRetryAfter, ReadsSecondsOrADateOnTooManyAndUnavailableOnly) {
    const QByteArray date = "Tue, 04 Mar 2025 12:00:00 GMT";
    // A date is counted from the answer's own Date, not from a local clock: 12:10 against 12:00
    // gives 10 min, and 11:00, already past, gives 0 s and not a negative wait. Header names match
    // in either case and spaces around the number are ignored, but a negative number or a plain
    // word gives no wait.
    const struct {
        int status;
        HttpHeaders headers;
        std::optional<milliseconds> wait;
    } cases[] = {
        {429, {{"Retry-After", "120"}}, 120s},
        {503, {{"retry-after", " 7 "}}, 7s},
        {503, {{"Retry-After", "Tue, 04 Mar 2025 12:10:00 GMT"}, {"Date", date}}, 10min},
        {503, {{"Retry-After", "Tue, 04 Mar 2025 11:00:00 GMT"}, {"Date", date}}, 0s},
        {503, {{"Retry-After", "Tue, 04 Mar 2025 12:10:00 GMT"}}, std::nullopt}, // nothing to read it against
        {429, {{"Retry-After", "-5"}}, std::nullopt},
        {429, {{"Retry-After", "soon"}}, std::nullopt},
        {429, {}, std::nullopt},
        {500, {{"Retry-After", "120"}}, std::nullopt},
        {400, {{"Retry-After", "120"}}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(WaitingPolicy::retryAfterOf(answer(c.status, c.headers)), c.wait);
    }
    // httpDate reads the form with a four-digit year; the older form with dashes and a two-digit
    // year, though it names the same moment, gives nothing.
    EXPECT_EQ(WaitingPolicy::httpDate("Sun, 06 Nov 1994 08:49:37 GMT"),
              QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), QTimeZone::utc()));
    EXPECT_EQ(WaitingPolicy::httpDate("Sunday, 06-Nov-94 08:49:37 GMT"), std::nullopt);
}

} // namespace
} // namespace vedurix::test
