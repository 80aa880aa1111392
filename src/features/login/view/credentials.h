#pragma once

#include "common/subscription.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vedurix {

class AppSettingsCubit;
class AuthenticationBloc;
class LoginBloc;
class LoginForm;

// The signed-in user name with a sign-out button, or else the sign-in form.
class Credentials : public QWidget {
    Q_OBJECT
public:
    Credentials(AuthenticationBloc &authentication, LoginBloc &login, AppSettingsCubit &settings,
                QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void showState();

    AuthenticationBloc &authentication_;
    AppSettingsCubit &settings_;
    LoginForm *form_;
    QWidget *signedIn_;
    QLabel *caption_;
    QLineEdit *name_;
    QPushButton *signOut_;
    Subscription authenticationSubscription_;
    Subscription settingsSubscription_;
};

} // namespace vedurix
