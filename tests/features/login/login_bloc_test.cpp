/*
 * Checks which states the login bloc makes from typed edits and submissions. Events go in through
 * add, and the fixture's listener collects the states that come out in one list, in order. The
 * bloc logs in through a repository that runs on a hand-moved clock, so a submission stays in
 * progress until the test advances the time, and nothing waits for real. The last test needs no
 * bloc: it checks how a state prints itself.
 */
#include "features/login/bloc/login_bloc.h"

#include "features/authentication/authentication_repository.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace vedurix::test {
namespace {

// The order of the members matters: the repository is built from the stream and the clock, and the
// bloc from the repository. The subscription comes last and so is destroyed first, while the list
// its listener writes to still exists.
class LoginBlocTest : public ::testing::Test {
protected:
    LoginBlocTest() {
        // Listening does not deliver the current state, so the list stays empty until the first
        // event that makes a new one.
        subscription = bloc.listen([this](const LoginState &state) { states.push_back(state); });
    }
    ManualClock clock;
    EventStream<AuthenticationStatus> statuses;
    AuthenticationRepository repository{statuses, clock};
    LoginBloc bloc{repository};
    std::vector<LoginState> states;
    Subscription subscription;
};

TEST_F(LoginBlocTest, StartsPureEmptyAndInvalidWithoutErrorsToShow) {
    const LoginState &state = bloc.state();
    EXPECT_EQ(state.status(), FormSubmissionStatus::initial);
    EXPECT_TRUE(state.username().isPure());
    EXPECT_TRUE(state.password().isPure());
    EXPECT_FALSE(state.isValid());
    EXPECT_FALSE(state.username().displayError());
    EXPECT_FALSE(state.password().displayError());
}

TEST_F(LoginBlocTest, ValidityFollowsBothInputsAndOnlyEmptyIsAnError) {
    // An untouched input makes the form invalid but shows no error, as in the first row. Only one
    // that was filled and then emptied does. Blanks count as content, so a password of one space
    // is valid.
    const struct {
        std::vector<LoginEvent> events;
        bool valid, usernameError, passwordError;
    } cases[] = {
        {{LoginUsernameChanged{"maskin07"}}, false, false, false},
        {{LoginUsernameChanged{"maskin07"}, LoginPasswordChanged{" "}}, true, false, false},
        {{LoginPasswordChanged{"x"}, LoginUsernameChanged{"  "}}, true, false, false},
        {{LoginUsernameChanged{"m"}, LoginUsernameChanged{""}, LoginPasswordChanged{"pw"}}, false, true, false},
        {{LoginUsernameChanged{"m"}, LoginPasswordChanged{"p"}, LoginPasswordChanged{""}}, false, false, true},
    };
    int index = 0;
    for (const auto &c : cases) {
        // A new bloc for each row, so that no edit from the row before counts.
        LoginBloc fresh(repository);
        for (const auto &event : c.events)
            fresh.add(event);
        EXPECT_EQ(fresh.state().isValid(), c.valid) << index;
        EXPECT_EQ(fresh.state().username().displayError().has_value(), c.usernameError) << index;
        EXPECT_EQ(fresh.state().password().displayError().has_value(), c.passwordError) << index;
        EXPECT_EQ(fresh.state().status(), FormSubmissionStatus::initial) << index;
        ++index;
    }
}

TEST_F(LoginBlocTest, EqualValuesStillMakeNewStatesThatReachListeners) {
    bloc.add(LoginUsernameChanged{"same"});
    bloc.add(LoginUsernameChanged{"same"});
    ASSERT_EQ(states.size(), 2u);
    // The inputs are equal and the states still differ, while a copy equals its source. Equality
    // of states therefore cannot be used to find out whether a field changed.
    EXPECT_FALSE(states[0] == states[1]);
    EXPECT_EQ(states[0].username(), states[1].username());
    const LoginState copy = states[1];
    EXPECT_TRUE(copy == states[1]);
}

TEST_F(LoginBlocTest, ASubmissionGoesThroughInProgressToSuccessAfterTheLogIn) {
    bloc.add(LoginSubmitted{});
    EXPECT_TRUE(states.empty()) << "an invalid form is not submitted";

    bloc.add(LoginUsernameChanged{"maskin07"});
    bloc.add(LoginPasswordChanged{"pw"});
    // Drops the states made by the two edits, so that index 0 is the first state of the
    // submission.
    states.clear();
    bloc.add(LoginSubmitted{});
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].status(), FormSubmissionStatus::inProgress);
    // One millisecond short of the log-in time of 300 ms, to pin the moment of success exactly.
    clock.advance(std::chrono::milliseconds(299));
    EXPECT_EQ(states.size(), 1u);
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].status(), FormSubmissionStatus::success);
    EXPECT_EQ(states[1].username().value(), QStringLiteral("maskin07"));
    EXPECT_EQ(bloc.submissionsInProgress(), 0);

    bloc.add(LoginPasswordChanged{"pw2"});
    EXPECT_EQ(bloc.state().status(), FormSubmissionStatus::initial) << "an edit starts over";
}

TEST_F(LoginBlocTest, AnEditDuringTheSubmissionIsKeptInTheSuccessState) {
    bloc.add(LoginUsernameChanged{"maskin07"});
    bloc.add(LoginPasswordChanged{"pw"});
    bloc.add(LoginSubmitted{});
    bloc.add(LoginPasswordChanged{"changed"});
    clock.advance(std::chrono::milliseconds(300));
    EXPECT_EQ(bloc.state().status(), FormSubmissionStatus::success);
    // The success state builds on the state at the time the log-in ends, not on the values
    // submitted.
    EXPECT_EQ(bloc.state().password().value(), QStringLiteral("changed"));
}

TEST(LoginState, TheTextFormNeverShowsThePassword) {
    const LoginState empty;
    EXPECT_EQ(empty.toString(), QStringLiteral("LoginState(status: initial, username: , password: , isValid: false)"));
    const LoginState filled = empty.copyWith(FormSubmissionStatus::success, login::Username::dirty("maskin07"),
                                             login::Password::dirty("hemligt lösen"), true);
    // The mask has a fixed length: 13 characters print as three asterisks, so the length does not
    // show either. An empty password prints as nothing.
    EXPECT_EQ(filled.toString(),
              QStringLiteral("LoginState(status: success, username: maskin07, password: ***, isValid: true)"));
}

} // namespace
} // namespace vedurix::test
