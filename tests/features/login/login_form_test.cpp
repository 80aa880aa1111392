/*
 * Drives the sign-in form with simulated keys and clicks, and checks both what the form shows and
 * the state of the bloc behind it. Typed text goes from the fields into the bloc, and the bloc's
 * states come back as an enabled button, error texts, a progress indicator or a snack bar. The
 * log-in runs on a hand-moved clock, so the tests decide when a submission ends. Forms made by the
 * fixture share its bloc, and a second form starts from whatever state the first one left.
 */
#include "features/login/view/login_form.h"

#include "features/authentication/authentication_repository.h"
#include "features/login/bloc/login_bloc.h"
#include "i18n/strings.h"
#include "pages/widgets/busy_indicator.h"
#include "pages/widgets/snack_bar.h"
#include "support/async.h"
#include "support/manual_clock.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vedurix::test {
namespace {

// A sign-in state holder that can also report a failed submission, which the
// real repository never does.
class FailingLoginBloc : public LoginBloc {
public:
    using LoginBloc::LoginBloc;
    // Emits at once, with neither the repository nor the clock involved, so the form has reacted
    // by the time the call returns.
    void reportFailure() { emit(state().copyWith(FormSubmissionStatus::failure)); }
};

class LoginFormTest : public ::testing::Test {
protected:
    // The language is shared by the whole program, so each test starts by setting the Swedish that
    // the expected texts rely on.
    LoginFormTest() { setCurrentAppLocale(AppLocale::sv); }

    // The caller owns the form. Being a local of the test, it is destroyed before the fixture's
    // bloc, which it was built on. It is shown so that its layout has run and sizes and positions
    // can be checked.
    std::unique_ptr<LoginForm> makeForm() {
        auto form = std::make_unique<LoginForm>(bloc);
        form->resize(600, 120);
        form->show();
        return form;
    }
    static void type(QLineEdit *field, const QString &text) { QTest::keyClicks(field, text); }
    // Real key presses, so the form sees each deletion as an edit. The cursor has to stand at the
    // end of the text, as it does after typing; at the start, Backspace would remove nothing and
    // the loop would not end.
    static void erase(QLineEdit *field) {
        while (!field->text().isEmpty())
            QTest::keyClick(field, Qt::Key_Backspace);
    }

    ManualClock clock;
    EventStream<AuthenticationStatus> statuses;
    AuthenticationRepository repository{statuses, clock};
    FailingLoginBloc bloc{repository};
};

TEST_F(LoginFormTest, TheInputsAndTheButtonCarryTheirNamesAndWidths) {
    auto form = makeForm();
    auto *username = form->findChild<QLineEdit *>("loginForm_usernameInput_textField");
    auto *password = form->findChild<QLineEdit *>("loginForm_passwordInput_textField");
    auto *button = form->findChild<QPushButton *>("loginForm_continue_raisedButton");
    ASSERT_TRUE(username && password && button);
    EXPECT_EQ(username->width(), 150);
    EXPECT_EQ(password->width(), 150);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(button->text(), "Logga in");
    EXPECT_GT(button->x(), password->x() + password->width());
}

// Enter in either field submits a complete form; an incomplete one stays.
TEST_F(LoginFormTest, EnterInEitherFieldSubmits) {
    auto form = makeForm();
    QTest::keyClick(form->usernameInput(), Qt::Key_Return);
    EXPECT_EQ(bloc.state().status(), FormSubmissionStatus::initial) << "nothing typed yet";
    type(form->usernameInput(), "maskin07");
    type(form->passwordInput(), "hemligt");
    // The second round starts from the success state of the first, with no edit in between, so it
    // also shows that a form can be submitted again.
    for (QLineEdit *field : {form->usernameInput(), form->passwordInput()}) {
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_EQ(bloc.state().status(), FormSubmissionStatus::inProgress) << field->objectName().toStdString();
        // Advancing the clock makes the log-in due, and the wait that follows lets the event loop
        // run in case the result comes through it.
        clock.advance(AuthenticationRepository::logInDelay);
        ASSERT_TRUE(waitUntil([&] { return bloc.state().status() == FormSubmissionStatus::success; }));
    }
}

TEST_F(LoginFormTest, AtFirstTheButtonIsDisabledAndNoErrorShows) {
    auto form = makeForm();
    EXPECT_FALSE(form->signInButton()->isEnabled());
    EXPECT_TRUE(form->usernameError().isEmpty());
    EXPECT_TRUE(form->passwordError().isEmpty());
}

TEST_F(LoginFormTest, ValidationFollowsWhatIsTyped) {
    // Typing an empty text sends no keys, so the last row leaves the password untouched: the
    // button is disabled but no error shows. The third row types and erases it, which does bring
    // up the error.
    const struct {
        QString username, password;
        bool eraseUsername, erasePassword;
        bool enabled;
        QString usernameError, passwordError;
    } cases[] = {
        {"maskin07", "hemligt", false, false, true, "", ""},
        {"m", "", true, false, false, "invalid username", ""},
        {"maskin07", "p", false, true, false, "", "invalid password"},
        {"maskin07", " ", false, false, true, "", ""},
        {"maskin07", "", false, false, false, "", ""},
    };
    for (const auto &c : cases) {
        FailingLoginBloc fresh(repository);
        // Declared after its bloc, so the form is destroyed first.
        LoginForm form(fresh);
        form.show();
        type(form.usernameInput(), c.username);
        if (c.eraseUsername)
            erase(form.usernameInput());
        type(form.passwordInput(), c.password);
        if (c.erasePassword)
            erase(form.passwordInput());
        const std::string name = (c.username + "/" + c.password).toStdString();
        EXPECT_EQ(form.signInButton()->isEnabled(), c.enabled) << name;
        EXPECT_EQ(form.usernameError(), c.usernameError) << name;
        EXPECT_EQ(form.passwordError(), c.passwordError) << name;
        EXPECT_EQ(fresh.state().username().value(), form.usernameInput()->text()) << name;
    }
}

TEST_F(LoginFormTest, PressingTheButtonShowsProgressUntilTheSubmissionSucceeds) {
    auto form = makeForm();
    type(form->usernameInput(), "maskin07");
    type(form->passwordInput(), "hemligt");
    QTest::mouseClick(form->signInButton(), Qt::LeftButton);
    EXPECT_EQ(bloc.state().status(), FormSubmissionStatus::inProgress);
    // isHidden tells whether the widget itself was hidden, whatever the state of the window around
    // it.
    EXPECT_TRUE(form->signInButton()->isHidden());
    EXPECT_FALSE(form->progress()->isHidden());
    // A round indicator, not a bar.
    auto *shown = form->findChild<QWidget *>("loginForm_progress");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->width(), shown->height());
    EXPECT_GE(shown->height(), 16);
    clock.advance(AuthenticationRepository::logInDelay);
    ASSERT_TRUE(waitUntil([&] { return bloc.state().status() == FormSubmissionStatus::success; }));
    EXPECT_FALSE(form->signInButton()->isHidden());
    EXPECT_TRUE(form->progress()->isHidden());
}

TEST_F(LoginFormTest, ANewFormShowsTheValuesHeldInTheState) {
    // These events come before there is a form, so the fields can only be filled from the state it
    // finds when built.
    bloc.add(LoginUsernameChanged{"maskin07"});
    bloc.add(LoginPasswordChanged{"hemligt"});
    auto form = makeForm();
    EXPECT_EQ(form->usernameInput()->text(), "maskin07");
    EXPECT_EQ(form->passwordInput()->text(), "hemligt");
    EXPECT_NE(form->passwordInput()->displayText(), "hemligt");
    EXPECT_TRUE(form->signInButton()->isEnabled());
}

TEST_F(LoginFormTest, AFailedSubmissionShowsTheSnackBarInTheCurrentLanguage) {
    auto form = makeForm();
    EXPECT_TRUE(snackBarText(form.get()).isEmpty());
    bloc.reportFailure();
    EXPECT_EQ(snackBarText(form.get()), "Inloggningen misslyckades");
    // The form is not told of the change. The new text shows that the message is looked up when
    // the failure arrives. It also shows that a second failure straight after the first is not
    // swallowed.
    setCurrentAppLocale(AppLocale::en);
    bloc.reportFailure();
    EXPECT_EQ(snackBarText(form.get()), "Sign-in failed");
    setCurrentAppLocale(AppLocale::sv);
    // A form built again (the page opened again) on that failure does not say it again.
    auto again = makeForm();
    EXPECT_TRUE(snackBarText(again.get()).isEmpty());
}

} // namespace
} // namespace vedurix::test
