#pragma once

#include "common/subscription.h"
#include "features/login/bloc/login_state.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vedurix {

class BusyIndicator;
class LoginBloc;

// The two inputs side by side and the sign-in button. What is typed goes to
// the shared sign-in state, and the fields show what that state holds (the
// stored name, a forgotten password).
class LoginForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int inputWidth = 150;

    explicit LoginForm(LoginBloc &bloc, QWidget *parent = nullptr);

    QLineEdit *usernameInput() const { return username_; }
    QLineEdit *passwordInput() const { return password_; }
    QPushButton *signInButton() const { return button_; }
    // The round indicator that stands in for the button while signing in.
    BusyIndicator *progress() const { return progress_; }
    // The error text under each input; empty when none shows.
    QString usernameError() const;
    QString passwordError() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void onState(const LoginState &state);

    LoginBloc &bloc_;
    QLabel *usernameCaption_;
    QLabel *passwordCaption_;
    QLineEdit *username_;
    QLineEdit *password_;
    QLabel *usernameError_;
    QLabel *passwordError_;
    QPushButton *button_;
    BusyIndicator *progress_;
    std::optional<login::Username> shownUsername_;
    std::optional<login::Password> shownPassword_;
    Subscription subscription_;
};

} // namespace vedurix
