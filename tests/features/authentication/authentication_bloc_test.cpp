/*
 * Runs AuthenticationBloc on the fixture's client and backend and checks how sign-ins, renewals,
 * recovered sessions and sign-outs become states. The tests act on the client or its connection,
 * not on the bloc, apart from the logout event; the bloc's own state and the list its listener
 * gathers are then compared. An error that no caller awaits is looked for in uncaught. The last
 * test stands apart and times AuthenticationRepository on a manual clock.
 */
#include "features/authentication/bloc/authentication_bloc.h"

#include "common/fire_and_forget.h"
#include "database/remote/remote_fixture.h"
#include "support/console_capture.h"
#include "support/uncaught_errors.h"

#include <QJsonDocument>

namespace vedurix::test {
namespace {

// Gives an empty name for a state that is not authenticated as well as for a user whose name is
// empty, so a test that must tell them apart checks the state's type too.
QString nameOf(const AuthenticationState &state) {
    const auto *authenticated = std::get_if<AuthenticationAuthenticated>(&state);
    return authenticated ? authenticated->user->name() : QString();
}

class AuthenticationBlocTest : public RemoteFixture {
protected:
    void SetUp() override { initialize(); }

    std::unique_ptr<AuthenticationBloc> newBloc() {
        auto bloc = std::make_unique<AuthenticationBloc>(client);
        subscription = bloc->listen([this](const AuthenticationState &state) { states.push_back(state); });
        return bloc;
    }
    // A session for a user as given, made current without asking the backend.
    void recoverAs(const QJsonObject &user) {
        const QJsonObject session{{"access_token", "not-a-jwt"}, {"token_type", "bearer"}, {"user", user}};
        await(connection().recoverSession(QString::fromUtf8(QJsonDocument(session).toJson())));
    }

    std::vector<AuthenticationState> states;
    Subscription subscription;
    UncaughtErrors uncaughtErrors;
    QStringList &uncaught = uncaughtErrors.texts;
};

TEST_F(AuthenticationBlocTest, StartsUnknownAndASignInGivesTheLocalPartOfTheAddress) {
    auto bloc = newBloc();
    EXPECT_EQ(bloc->state(), AuthenticationState(AuthenticationUnknown{}));
    backend.addUser("maskin07@machines.example", "pw");
    ConsoleCapture console;
    await(client.signInWithEmail(QStringLiteral("maskin07@machines.example"), QStringLiteral("pw")));
    EXPECT_EQ(nameOf(bloc->state()), QStringLiteral("maskin07"));
    EXPECT_TRUE(console.contains(QStringLiteral("Auth state changed signedIn")));
    EXPECT_EQ(states.size(), 1u);
}

TEST_F(AuthenticationBlocTest, TheUserNameIsCutAtTheFirstAtSignAndNoNameMeansUnauthenticated) {
    // An address that starts with the at sign gives an authenticated user with an empty name,
    // while one without an at sign counts as no name at all, like a missing address.
    const struct {
        QJsonObject user;
        bool authenticated;
        QString name;
    } cases[] = {
        {{{"id", "u1"}, {"email", "maskin07@machines.example"}}, true, QStringLiteral("maskin07")},
        {{{"id", "u2"}, {"email", "a@b@machines.example"}}, true, QStringLiteral("a")},
        {{{"id", "u3"}, {"email", "@machines.example"}}, true, QString()},
        {{{"id", "u4"}, {"email", "no-at-sign"}}, false, QString()},
        {{{"id", "u5"}}, false, QString()},
    };
    for (const auto &c : cases) {
        const std::string id = c.user.value("id").toString().toStdString();
        auto bloc = newBloc();
        recoverAs(c.user);
        EXPECT_EQ(std::holds_alternative<AuthenticationAuthenticated>(bloc->state()), c.authenticated) << id;
        // Checked beside the line above because a bloc still in Unknown would pass a bare test for
        // not being authenticated.
        EXPECT_EQ(std::holds_alternative<AuthenticationUnauthenticated>(bloc->state()), !c.authenticated) << id;
        EXPECT_EQ(nameOf(bloc->state()), c.name) << id;
    }
}

TEST_F(AuthenticationBlocTest, ARenewalGivesANewAuthenticatedStateWithTheSameName) {
    auto bloc = newBloc();
    await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
    ConsoleCapture console;
    await(connection().refreshSession());
    ASSERT_EQ(states.size(), 2u);
    EXPECT_FALSE(states[0] == states[1]) << "listeners must see the renewal as a change";
    EXPECT_EQ(nameOf(states[1]), QStringLiteral("machine"));
    EXPECT_TRUE(console.contains(QStringLiteral("Auth state changed tokenRefreshed")));
}

TEST_F(AuthenticationBlocTest, ABlocMadeAfterTheSignInSeesIt) {
    // The sign-in event is over before the bloc exists, so the bloc has to learn of it from what
    // the client still holds or repeats.
    await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
    auto bloc = newBloc();
    EXPECT_EQ(nameOf(bloc->state()), QStringLiteral("machine"));
}

TEST_F(AuthenticationBlocTest, LogoutLeadsToUnauthenticatedEvenWhenTheBackendFails) {
    auto bloc = newBloc();
    await(client.signInWithEmail(QString::fromLatin1(email), QString::fromLatin1(password)));
    backend.failNext("/auth/v1/logout", Fault{Fault::Kind::status, 500});
    bloc->add(AuthenticationLogoutRequested{});
    // The logout is not awaited here, so its failure shows up in uncaught; waiting for it also
    // makes sure the handling has got past the request before the state is read.
    ASSERT_TRUE(waitUntil([&] { return !uncaught.isEmpty(); })) << "the failed request reaches the handler";
    EXPECT_EQ(bloc->state(), AuthenticationState(AuthenticationUnauthenticated{}));
    // A second signed-out event in a row is not passed on.
    const size_t seen = states.size();
    await(client.signOut());
    EXPECT_EQ(states.size(), seen);
}

TEST_F(AuthenticationBlocTest, AnErrorOnTheStreamGoesToTheUncaughtHandlerAndKeepsTheState) {
    auto bloc = newBloc();
    // The same error goes two ways: thrown to the caller that awaits the recovery, and over the
    // stream to the uncaught handler.
    EXPECT_THROW(await(connection().recoverSession(QStringLiteral("not json"))), std::exception);
    EXPECT_EQ(uncaught.size(), 1);
    EXPECT_EQ(bloc->state(), AuthenticationState(AuthenticationUnknown{}));
}

TEST(AuthenticationRepository, LogInCompletesAfter300MillisecondsAndPublishesAuthenticated) {
    ManualClock clock;
    EventStream<AuthenticationStatus> statuses;
    std::vector<AuthenticationStatus> seen;
    auto subscription = statuses.listen([&](AuthenticationStatus s) { seen.push_back(s); });
    AuthenticationRepository repository(statuses, clock);
    bool done = false;
    // Takes its repository and flag as parameters and captures nothing, as a coroutine's captures
    // live in the lambda object and not in the coroutine.
    auto run = [](AuthenticationRepository &r, bool &flag) -> QCoro::Task<> {
        co_await r.logIn();
        flag = true;
    };
    fireAndForget(run(repository, done));
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_FALSE(done);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(done);
    EXPECT_EQ(seen, std::vector{AuthenticationStatus::authenticated});
}

} // namespace
} // namespace vedurix::test
