/*
 * Drives the client's sign-in, session renewal and sign-out against a test backend, with a clock
 * that moves only when a test advances it. Tests queue faults on the backend or have it hold
 * requests, start tasks without awaiting them, and then alternate between moving the clock and
 * running events until the task is done. A new listener on the auth-state stream is first handed
 * the latest event, so tests interested in later ones clear it. The start-up cases write a session
 * file before initializing, and the closing tests parse session JSON with no backend involved.
 */
#include "database/remote/backend_errors.h"
#include "database/remote/supabase_auth.h"
#include "remote_fixture.h"
#include "support/console_capture.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <vector>

namespace vedurix::test {
namespace {

// Records what the auth-state stream carries.
struct AuthEvents {
    // A change carries either an event or an error, and the two are kept apart. The callback holds
    // a pointer to this object, so the object must not be copied or moved while it listens.
    explicit AuthEvents(SupabaseConnection &connection)
        : subscription(connection.authStateChanges().listen([this](const AuthStateChange &change) {
              if (change.event)
                  events.push_back(*change.event);
              else
                  errors.push_back(errorText(change.error));
          })) {}
    std::vector<AuthChangeEvent> events;
    QStringList errors;
    // Has to stay the last member: the lists then exist before listen() can deliver the replayed
    // event, and the subscription ends before they are destroyed.
    Subscription subscription;
};

// Starts a task and keeps its outcome, so a test can move the clock meanwhile.
template <class T>
struct Running {
    bool done = false;
    std::exception_ptr error;
};
// Runs the task inside a coroutine that nobody awaits. QCoro tasks start at once, so the task has
// already run to its first real wait when this returns. The state is shared, so the coroutine can
// still write to it after the test has let go of its pointer, and an exception is stored for the
// test to rethrow.
template <class T>
std::shared_ptr<Running<T>> start(QCoro::Task<T> task) {
    auto state = std::make_shared<Running<T>>();
    // The task and the state are parameters and not captures: a coroutine keeps its parameters in
    // its own frame, while captures would die with this lambda when start() returns.
    auto runner = [](QCoro::Task<T> inner, std::shared_ptr<Running<T>> out) -> QCoro::Task<> {
        try {
            co_await std::move(inner);
        } catch (...) {
            out->error = std::current_exception();
        }
        // Set last and on both paths, so once a test sees done the error is final.
        out->done = true;
    };
    runner(std::move(task), state);
    return state;
}

using AuthTest = RemoteFixture;

TEST_F(AuthTest, SignInSendsTheFixedRequestAndEmitsSignedIn) {
    initialize();
    AuthEvents seen(connection());
    await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));

    ASSERT_TRUE(connection().currentUser());
    EXPECT_EQ(connection().currentUser()->id.toStdString(), userId);
    EXPECT_EQ(connection().currentUser()->email, QString::fromLatin1(email));
    // Nothing was replayed to this listener, as start-up without a session file left no event
    // behind; the sign-in accounts for the only one.
    EXPECT_EQ(seen.events, std::vector{AuthChangeEvent::signedIn});

    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RecordedRequest &sent = requests[0];
    EXPECT_EQ(sent.path, "/auth/v1/token");
    EXPECT_EQ(sent.queryValue("grant_type"), "password");
    EXPECT_EQ(sent.header("apikey"), backend.publishableKey().toStdString());
    // There is no session yet, so the publishable key also serves as the bearer token.
    EXPECT_EQ(sent.header("authorization"), "Bearer " + backend.publishableKey().toStdString());
    EXPECT_EQ(sent.header("x-supabase-api-version"), "2024-01-01");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.header("x-client-info"), BackendEndpoint::clientInfo().toStdString());
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(sent.body)).object();
    EXPECT_EQ(body.value(QStringLiteral("email")).toString(), QString::fromLatin1(email));
    EXPECT_EQ(body.value(QStringLiteral("password")).toString(), QString::fromLatin1(password));
    const QJsonObject security = body.value(QStringLiteral("gotrue_meta_security")).toObject();
    // The member is sent with an explicit null and is not left out of the request.
    EXPECT_TRUE(security.contains(QStringLiteral("captcha_token")));
    EXPECT_TRUE(security.value(QStringLiteral("captcha_token")).isNull());
}

// Without the 2024-01-01 header the code lives in "error_code" and "code" is
// the status number; with it, "code" is the error code.
TEST_F(AuthTest, WrongPasswordGivesMessageStatusAndCodeForBothApiVersions) {
    initialize();
    for (const bool newApi : {true, false}) {
        SCOPED_TRACE(newApi);
        backend.setAnswerWithApiVersion(newApi);
        try {
            await(client.signInWithEmail(QString::fromLatin1(email), QStringLiteral("wrong")));
            FAIL() << "signed in with a wrong password";
        } catch (const AuthError &error) {
            EXPECT_EQ(error.message(), QStringLiteral("Invalid login credentials"));
            // The status is compared as text, because AuthError gives it as a string.
            EXPECT_EQ(error.statusCode(), QStringLiteral("400"));
            EXPECT_EQ(error.code(), QStringLiteral("invalid_credentials"));
        }
        EXPECT_FALSE(connection().currentSession());
    }
}

// A manual clock that also notes each delay slept for, so a test can move
// time exactly to the next retry once the client has asked for it, and counts
// the transfer watchdogs armed. A request arms its watchdog as it goes out,
// before anything else runs, and again only on progress, which shows while the
// event loop runs: across a step of the clock alone, the count grows by the
// requests the step started.
class SleepRecordingClock final : public Clock {
public:
    // The inner clock is held by reference and has to outlive this one. Tests advance it directly,
    // which fires the timers that were passed on to it.
    explicit SleepRecordingClock(ManualClock &inner) : inner_(inner) {}
    QDateTime now() const override { return inner_.now(); }
    Subscription schedule(std::chrono::milliseconds delay, std::function<void()> fn, bool repeating) override {
        // A timer is told apart by its delay alone: a single shot of exactly the transport's
        // transfer timeout counts as a watchdog, and any other single shot as a sleep. Repeating
        // timers are passed on without being counted.
        if (!repeating && delay == HttpTransport::defaultTransferTimeout)
            ++watchdogsArmed;
        else if (!repeating)
            sleeps.push_back(delay);
        return inner_.schedule(delay, std::move(fn), repeating);
    }
    std::vector<std::chrono::milliseconds> sleeps;
    int watchdogsArmed = 0;

private:
    ManualClock &inner_;
};

TEST_F(AuthTest, RenewalRetriesOnTheScheduleAndKeepsTheSessionWhenTheServiceStaysDown) {
    SleepRecordingClock recording(clock);
    // The test needs a client of its own because the recording clock is local to it, and the
    // fixture's client cannot be using it.
    VedurixDataBaseClient own(backend.baseUrl(), backend.publishableKey(), recording);
    own.initializeSupabaseClient(newStore());
    ASSERT_TRUE(waitUntil([&] { return !own.recovering(); }));
    await(own.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
    AuthEvents seen(own.supabaseClient());
    backend.clearRequests();
    // A hundred failures are far more than the attempts the client makes, so the service stays
    // down throughout.
    backend.failNext("/auth/v1/token", Fault{Fault::Kind::status, 503}, 100);
    auto renewal = start(own.supabaseClient().refreshSession());

    // Each retry starts when its sleep ends; the clock moves only by the sleeps.
    std::vector<qint64> attemptTimes;
    const QDateTime began = clock.now();
    size_t handled = 0;
    while (!renewal->done) {
        // Time may move only after the client has asked for its next sleep. Advancing earlier
        // would pass the moment before the timer exists, and the elapsed time would no longer
        // match the schedule. handled counts the sleeps already stepped over.
        ASSERT_TRUE(waitUntil([&] { return renewal->done || recording.sleeps.size() > handled; }));
        if (renewal->done)
            break;
        clock.advance(recording.sleeps[handled++]);
        // Keeps a client that never gives up from looping here without end.
        ASSERT_LT(handled, 20u);
    }
    for (const auto &sleep : recording.sleeps)
        attemptTimes.push_back(sleep.count());
    // Each delay doubles the one before, and 400 + 800 + 1600 + 3200 + 6400 makes 12400 ms. Five
    // sleeps lie between six attempts, hence the six requests below.
    EXPECT_EQ(attemptTimes, (std::vector<qint64>{400, 800, 1600, 3200, 6400}));
    EXPECT_EQ(began.msecsTo(clock.now()), 12400) << "the last attempt starts at 12.4 s";
    EXPECT_EQ(backend.countRequests("POST", "/auth/v1/token"), 6);
    ASSERT_TRUE(renewal->error);
    EXPECT_THROW(std::rethrow_exception(renewal->error), AuthRetryableError);
    EXPECT_TRUE(own.supabaseClient().currentSession()) << "a retryable failure keeps the session";
    // The stream gets one error for the renewal as a whole, not one for each attempt.
    EXPECT_EQ(seen.errors.size(), 1);
}

TEST_F(AuthTest, ConcurrentRenewalsShareOneRequestAndARefusedRenewalSignsOut) {
    signIn();
    backend.clearRequests();
    // Both renewals start before the event loop runs, so the second finds the first still waiting
    // for its answer.
    auto first = start(connection().refreshSession());
    auto second = start(connection().refreshSession());
    ASSERT_TRUE(waitUntil([&] { return first->done && second->done; }));
    EXPECT_FALSE(first->error);
    EXPECT_FALSE(second->error);
    EXPECT_EQ(backend.countRequests("POST", "/auth/v1/token"), 1);

    AuthEvents seen(connection());
    seen.events.clear(); // the replayed latest event
    // A 400 is a refusal and is not retried as a 503 is: the session ends at once, and the next
    // renewal finds none to renew.
    backend.failNext("/auth/v1/token", Fault{Fault::Kind::status, 400});
    EXPECT_THROW(await(connection().refreshSession()), AuthError);
    EXPECT_FALSE(connection().currentSession());
    EXPECT_EQ(seen.events, std::vector{AuthChangeEvent::signedOut});
    EXPECT_THROW(await(connection().refreshSession()), AuthSessionMissingError);
}

// A renewal whose answer comes after a sign-out, or after a new sign-in, was
// asked for a session that has ended: whether the service renewed it or
// refused it, the outcome neither brings that session back nor ends the one
// that replaced it.
TEST_F(AuthTest, ARenewalThatOutlivesItsSessionIsDropped) {
    initialize();
    const struct {
        const char *name;
        bool signInAgain;
        Fault::Kind hold; // hold: refused, as the sign-out ended its token first; holdAnswer: renewed
    } cases[] = {
        {"renewed, then signed out", false, Fault::Kind::holdAnswer},
        {"refused after a sign-out", false, Fault::Kind::hold},
        {"renewed, then signed in anew", true, Fault::Kind::holdAnswer},
        {"refused after a new sign-in", true, Fault::Kind::hold},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
        backend.failNext("/auth/v1/token", Fault{c.hold, 0, std::chrono::minutes(10)});
        auto renewal = start(connection().refreshSession());
        // The sign-out may come only once the request is in the backend's hands; otherwise the
        // renewal might not be under way yet.
        ASSERT_TRUE(waitUntil([&] { return backend.heldRequests() == 1; }));
        await(client.signOut());
        if (c.signInAgain)
            await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
        // Empty when the case does not sign in again, so the one comparison below covers both
        // kinds: no session comes back, and the newer one is not replaced.
        const std::optional<Session> current = connection().currentSession();
        AuthEvents seen(connection());
        seen.events.clear(); // the replayed latest event

        backend.releaseHeld();
        ASSERT_TRUE(waitUntil([&] { return renewal->done; }));
        EXPECT_EQ(connection().currentSession(), current);
        EXPECT_TRUE(seen.events.empty()) << "the dropped outcome put an event on the stream";
        EXPECT_TRUE(seen.errors.isEmpty());
        if (c.signInAgain) {
            EXPECT_FALSE(renewal->error) << "the caller goes on with the session that is current";
        } else {
            ASSERT_TRUE(renewal->error);
            EXPECT_THROW(std::rethrow_exception(renewal->error), AuthSessionMissingError);
        }
        // Gives the next case a signed-out start.
        await(client.signOut());
    }
}

// The renewal a sign-out left behind does not stand in for a renewal of the
// session that came after it.
TEST_F(AuthTest, ARenewalOfANewSessionDoesNotJoinOneLeftFromTheLastSession) {
    signIn();
    // The fault applies to one request, so the sign-in that follows on the same path is answered
    // as usual.
    backend.failNext("/auth/v1/token", Fault{Fault::Kind::hold, 0, std::chrono::minutes(10)});
    auto stale = start(connection().refreshSession());
    ASSERT_TRUE(waitUntil([&] { return backend.heldRequests() == 1; }));
    await(client.signOut());
    await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
    const QString signedInToken = connection().currentSession()->accessToken;
    // The old renewal is still held at this point, so a changed token can come only from a request
    // made for the new session.
    await(connection().refreshSession());
    EXPECT_NE(connection().currentSession()->accessToken, signedInToken) << "the new session was not renewed";
    // Lets the old renewal finish before the test and its backend go away.
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return stale->done; }));
}

// A renewal sends its request from inside the tick that starts it, so the
// requests a step of the clock started are counted once it returns.
TEST_F(AuthTest, AutomaticRefreshRenewsAtThreeTicksLeftAndLeavesNonJwtTokensAlone) {
    SleepRecordingClock recording(clock);
    VedurixDataBaseClient own(backend.baseUrl(), backend.publishableKey(), recording);
    // With 55 seconds left, ten-second ticks leave 45 and then 35 seconds, which is four and then
    // three whole ticks. The renewal is due at three.
    writeSessionFile(backend.sessionJson(userId, nowSecs() + 55));
    own.initializeSupabaseClient(newStore());
    ASSERT_TRUE(waitUntil([&] { return !own.recovering(); }));
    SupabaseConnection &connection = own.supabaseClient();
    ASSERT_TRUE(connection.currentSession());
    const QString before = connection.currentSession()->accessToken;
    backend.clearRequests();

    // Start-up may have armed watchdogs of its own, so the checks compare against this count and
    // not against zero.
    const int armed = recording.watchdogsArmed;
    clock.advance(SupabaseAuth::refreshTickInterval);
    EXPECT_EQ(recording.watchdogsArmed, armed) << "45 s left is four ticks";
    clock.advance(SupabaseAuth::refreshTickInterval);
    EXPECT_EQ(recording.watchdogsArmed, armed + 1) << "35 s left is three ticks";
    // The step of the clock only sends the request; the answer arrives while the event loop runs.
    ASSERT_TRUE(waitUntil([&] { return connection.currentSession()->accessToken != before; }));
    EXPECT_EQ(backend.countRequests("POST", "/auth/v1/token"), 1);

    // A token that is no JWT has no expiry: never expired, never renewed.
    QJsonObject opaque = backend.sessionJson(userId, nowSecs() + 45);
    // Only the token is replaced. The session was made with 45 seconds left, so its having no
    // expiry now shows that expiry is read from the token itself.
    opaque.insert(QStringLiteral("access_token"), QStringLiteral("not-a-jwt"));
    await(connection.recoverSession(QString::fromUtf8(QJsonDocument(opaque).toJson())));
    EXPECT_FALSE(connection.currentSession()->isExpired(clock.now().addYears(10)));
    const int armedForOpaque = recording.watchdogsArmed;
    clock.advance(std::chrono::minutes(5));
    EXPECT_EQ(recording.watchdogsArmed, armedForOpaque) << "thirty ticks renewed a token without expiry";
}

// The automatic refresh starts a renewal that the backend holds; a storage
// request made once the session counts as expired waits for that renewal and
// goes out with the new token.
TEST_F(AuthTest, TokenRuleRenewsAnExpiredSessionBeforeAStorageRequest) {
    SleepRecordingClock recording(clock);
    VedurixDataBaseClient own(backend.baseUrl(), backend.publishableKey(), recording);
    writeSessionFile(backend.sessionJson(userId, nowSecs() + 45));
    own.initializeSupabaseClient(newStore());
    ASSERT_TRUE(waitUntil([&] { return !own.recovering(); }));
    SupabaseConnection &connection = own.supabaseClient();
    backend.clearRequests();
    backend.failNext("/auth/v1/token", Fault{Fault::Kind::hold, 0, std::chrono::minutes(10)});
    // From 45 seconds this leaves 35, which is three ticks, so the automatic refresh sends the
    // renewal and the backend holds it.
    clock.advance(std::chrono::seconds(10));
    ASSERT_TRUE(waitUntil([&] { return backend.heldRequests() == 1; }));
    // Now 25 seconds are left. A session counts as expired during its last thirty seconds, so the
    // search has to wait although the token itself has not run out.
    clock.advance(std::chrono::seconds(10));
    ASSERT_TRUE(connection.currentSession()->isExpired(clock.now()));

    // The search runs until it waits for the renewal: a request it sent
    // meanwhile would have armed its watchdog before start() returns.
    const int armed = recording.watchdogsArmed;
    auto search = start(own.findFiles(QStringLiteral("x")));
    EXPECT_EQ(recording.watchdogsArmed, armed) << "the search went out before the renewal came back";
    EXPECT_FALSE(search->done);
    backend.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return search->done; }));
    EXPECT_FALSE(search->error);
    const auto requests = backend.requests();
    // The order is the point: the renewal comes first, then the listing, which carries the token
    // that the renewal brought.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/auth/v1/token");
    EXPECT_EQ(requests[1].path, "/storage/v1/object/list/hpr");
    EXPECT_EQ(requests[1].header("authorization"),
              "Bearer " + connection.currentSession()->accessToken.toStdString());
    EXPECT_FALSE(connection.currentSession()->isExpired(clock.now()));
}

TEST_F(AuthTest, TokenRuleRefusesToSendWhenRenewalFailsAndTheTokenIsPastExpiry) {
    // The file has to be written before initialize(), which loads it. Sixty seconds of life and a
    // step of 61 put the token past its own expiry, not merely into the margin before it.
    writeSessionFile(backend.sessionJson(userId, nowSecs() + 60));
    initialize();
    backend.failNext("/auth/v1/token", Fault{Fault::Kind::status, 503}, 1000);
    clock.advance(std::chrono::seconds(61)); // also starts failing automatic renewals
    backend.clearRequests();
    auto search = start(client.findFiles(QStringLiteral("x")));
    // Events run before each step so that the next retry delay is already scheduled when the clock
    // moves. The 200 steps cover 100 seconds of clock time, well over the 12.4 seconds that the
    // retry delays of one renewal add up to.
    for (int step = 0; step < 200 && !search->done; ++step) {
        processEventsFor(std::chrono::milliseconds(5));
        clock.advance(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(search->done);
    ASSERT_TRUE(search->error);
    EXPECT_THROW(std::rethrow_exception(search->error), AuthRetryableError);
    EXPECT_EQ(backend.countRequests("POST", "/storage/"), 0);
    // A 503 can be retried, so the failed renewal keeps the session although its token is no
    // longer usable.
    EXPECT_TRUE(connection().currentSession());
}

TEST_F(AuthTest, SignOutWhileSignedOutSendsNothingRewritesTheFileAndEmitsSignedOut) {
    initialize();
    // The file is absent at first, so finding it afterwards shows that the sign-out wrote it even
    // with no session to clear.
    ASSERT_FALSE(QFile::exists(sessionPath()));
    AuthEvents seen(connection());
    await(client.signOut());
    EXPECT_TRUE(backend.requests().empty());
    EXPECT_TRUE(QFile::exists(sessionPath()));
    EXPECT_EQ(seen.events, std::vector{AuthChangeEvent::signedOut});
}

TEST_F(AuthTest, SignOutClearsLocallyFirstAndAcceptsRefusedLogouts) {
    initialize();
    // Zero queues no fault, so that round is a logout the backend accepts. The other three are
    // refusals that must not reach the caller.
    for (const int status : {0, 401, 403, 404}) {
        SCOPED_TRACE(status);
        await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
        // Taken before the sign-out, because the session is gone afterwards.
        const std::string token = connection().currentSession()->accessToken.toStdString();
        if (status)
            backend.failNext("/auth/v1/logout", Fault{Fault::Kind::status, status});
        // Drops the sign-in's request, so that the logout is the only one counted.
        backend.clearRequests();
        await(client.signOut());
        EXPECT_FALSE(connection().currentSession());
        const auto requests = backend.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/auth/v1/logout");
        EXPECT_EQ(requests[0].queryValue("scope"), "local");
        // The logout still carries the old token even though the session is cleared locally first,
        // so the token has to be kept aside for it.
        EXPECT_EQ(requests[0].header("authorization"), "Bearer " + token);
    }
    // Any other failure reaches the caller, after the local sign-out.
    await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
    backend.failNext("/auth/v1/logout", Fault{Fault::Kind::status, 400});
    EXPECT_THROW(await(client.signOut()), AuthError);
    EXPECT_FALSE(connection().currentSession());
}

TEST_F(AuthTest, StartUpWithoutSessionFilePrintsOnlyTheFirstLine) {
    // Capturing starts before initialize(), which prints the lines while it recovers the session.
    ConsoleCapture console;
    initialize();
    EXPECT_EQ(console.lines(), QStringList{QStringLiteral("load last session..")});
    EXPECT_FALSE(connection().currentSession());
}

TEST_F(AuthTest, StartUpWithAnExpiredSessionWithoutRefreshTokenSignsOutAndPrintsTheError) {
    // The last argument leaves the refresh token out. The session ended 100 seconds ago and there
    // is nothing to renew it with, so no request is sent.
    writeSessionFile(backend.sessionJson(userId, nowSecs() - 100, false));
    ConsoleCapture console;
    initialize();
    EXPECT_EQ(console.lines(), (QStringList{QStringLiteral("load last session.."), QStringLiteral("recover session.."),
                                            QStringLiteral("Error recovering session: AuthError: Session expired.")}));
    EXPECT_FALSE(connection().currentSession());
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(AuthTest, StartUpRenewsAnExpiredStoredSessionWithItsRefreshToken) {
    const QJsonObject stored = backend.sessionJson(userId, nowSecs() - 100);
    writeSessionFile(stored);
    ConsoleCapture console;
    initialize();
    EXPECT_EQ(console.lines(), (QStringList{QStringLiteral("load last session.."), QStringLiteral("recover session..")}));
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/auth/v1/token");
    EXPECT_EQ(requests[0].queryValue("grant_type"), "refresh_token");
    // The token sent has to be the one from the file; a sign-in never took place in this run.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(requests[0].body))
                  .object()
                  .value(QStringLiteral("refresh_token")),
              stored.value(QStringLiteral("refresh_token")));
    ASSERT_TRUE(connection().currentSession());
    EXPECT_NE(connection().currentSession()->accessToken, stored.value(QStringLiteral("access_token")).toString());
    EXPECT_FALSE(connection().currentSession()->isExpired(clock.now()));
    EXPECT_EQ(connection().currentUser()->id.toStdString(), userId);
    // Listens only after start-up, so what it gets is the replayed latest event.
    AuthEvents late(connection());
    EXPECT_EQ(late.events, std::vector{AuthChangeEvent::tokenRefreshed});
}

TEST_F(AuthTest, StartUpRecoversAValidSessionWithATokenRefreshedEvent) {
    writeSessionFile(backend.sessionJson(userId, nowSecs() + 3600));
    initialize();
    ASSERT_TRUE(connection().currentUser());
    EXPECT_EQ(connection().currentUser()->id.toStdString(), userId);
    AuthEvents late(connection()); // a new listener first gets the latest event
    // The same event follows a plain recovery and a real renewal, so a listener cannot tell from
    // it whether the token is new.
    EXPECT_EQ(late.events, std::vector{AuthChangeEvent::tokenRefreshed});
    // A client can be initialized only once; a second call throws and does not replace the running
    // connection.
    EXPECT_THROW(client.initializeSupabaseClient(newStore()), ClientStateError);
}

TEST(SessionParsing, RequiredMembersAndExpiry) {
    // A JWT has three parts separated by dots, and the expiry is read from the middle one, which
    // is base64url without padding. The last part is plain text here, and parsing accepts it.
    const QString jwt = QStringLiteral("e30.") +
                        QString::fromLatin1(QByteArray(R"({"exp":1700000000})")
                                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
                        QStringLiteral(".sig");
    const QJsonObject user{{QStringLiteral("id"), QStringLiteral("u1")}};
    QJsonObject full{{QStringLiteral("access_token"), jwt}, {QStringLiteral("token_type"), QStringLiteral("bearer")},
                     {QStringLiteral("user"), user}};
    const auto session = parseSession(full);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->expiresAt, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    // A session counts as expired thirty seconds early: 31 seconds before exp it is still good,
    // and 29 seconds before it is not.
    EXPECT_FALSE(session->isExpired(QDateTime::fromSecsSinceEpoch(1700000000 - 31, Qt::UTC)));
    EXPECT_TRUE(session->isExpired(QDateTime::fromSecsSinceEpoch(1700000000 - 29, Qt::UTC)));

    // Without an access token there is simply no session. With one, a missing token_type or user
    // id is malformed data and throws.
    EXPECT_FALSE(parseSession(QJsonObject{{QStringLiteral("token_type"), QStringLiteral("bearer")}}));
    QJsonObject noType = full;
    noType.remove(QStringLiteral("token_type"));
    EXPECT_THROW(parseSession(noType), BackendFormatError);
    QJsonObject noUserId = full;
    noUserId.insert(QStringLiteral("user"), QJsonObject{{QStringLiteral("email"), QStringLiteral("a@b")}});
    EXPECT_THROW(parseSession(noUserId), BackendFormatError);
    // The middle part is not valid base64url, so there is no expiry to read; the call gives an
    // empty result instead of throwing.
    EXPECT_FALSE(jwtExpiry(QStringLiteral("a.%%%.c")));
}

// Numbers from the backend are turned into times and counts only when they
// are whole and within reason; anything else is refused, never converted.
TEST(SessionParsing, ExpiryNumbersOutsideAnySaneRangeAreRefused) {
    // Takes the number as text, so that values such as 1e300 or 1700000000.5 reach the parser
    // exactly as written.
    const auto tokenWithExp = [](const QByteArray &exp) {
        return QStringLiteral("e30.") +
               QString::fromLatin1(
                   ("{\"exp\":" + exp + "}").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
               QStringLiteral(".sig");
    };
    const QJsonObject user{{QStringLiteral("id"), QStringLiteral("u1")}};
    const auto session = [&](const QByteArray &exp, const QJsonValue &expiresIn) {
        QJsonObject json{{QStringLiteral("access_token"), tokenWithExp(exp)},
                         {QStringLiteral("token_type"), QStringLiteral("bearer")},
                         {QStringLiteral("user"), user}};
        // Undefined leaves expires_in out altogether, which is how a case describes a reply
        // without a lifetime.
        if (!expiresIn.isUndefined())
            json.insert(QStringLiteral("expires_in"), expiresIn);
        return parseSession(json);
    };
    // The pairs sit on both sides of each limit: 253402300799 is accepted and one second more is
    // refused. A lifetime of -5 is merely over and is accepted, while 4e9 seconds, about 127
    // years, is refused in either direction.
    const struct {
        const char *name;
        QByteArray exp;
        QJsonValue expiresIn;
        bool refused;
    } cases[] = {
        {"usual", "1700000000", 3600, false},
        {"no lifetime", "1700000000", QJsonValue(QJsonValue::Undefined), false},
        {"the last second of year 9999", "253402300799", 3600, false},
        {"exp beyond year 9999", "253402300800", 3600, true},
        {"exp far beyond any integer", "1e300", 3600, true},
        {"exp before 1970", "-1", 3600, true},
        {"exp not whole", "1700000000.5", 3600, true},
        {"lifetime far beyond any integer", "1700000000", 1e300, true},
        {"lifetime already past", "1700000000", -5, false},
        {"lifetime past by a century and more", "1700000000", -4e9, true},
        {"lifetime not whole", "1700000000", 3600.5, true},
        {"lifetime of a century and more", "1700000000", 4e9, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            EXPECT_THROW(session(c.exp, c.expiresIn), BackendFormatError);
            continue;
        }
        const auto parsed = session(c.exp, c.expiresIn);
        ASSERT_TRUE(parsed);
        // The expiry follows exp even where the lifetime disagrees: with exp 1700000000 and a
        // lifetime of -5 it is still 1700000000.
        EXPECT_EQ(parsed->expiresAt, QDateTime::fromSecsSinceEpoch(c.exp.toLongLong(), Qt::UTC));
        // A lifetime that was not sent stays empty and does not become zero.
        EXPECT_EQ(parsed->expiresIn,
                  c.expiresIn.isUndefined() ? std::nullopt : std::optional<qint64>(qint64(c.expiresIn.toInteger())));
    }
}

} // namespace
} // namespace vedurix::test
