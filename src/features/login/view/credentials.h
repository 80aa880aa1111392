#pragma once

#include "common/subscription.h"

#include <QWidget>

class QLineEdit;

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

private:
    void showState();

    AuthenticationBloc &authentication_;
    AppSettingsCubit &settings_;
    LoginForm *form_;
    QWidget *signedIn_;
    QLineEdit *name_;
    Subscription authenticationSubscription_;
    Subscription settingsSubscription_;
};

} // namespace vedurix
