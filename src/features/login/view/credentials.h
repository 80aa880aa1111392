#pragma once

#include "common/subscription.h"
#include "features/authentication/bloc/authentication_state.h"
#include "pages/widgets/tab_order.h"

#include <QWidget>

class QVBoxLayout;

namespace vedurix {

class AppSettingsCubit;
class AuthenticationBloc;
class LoginBloc;

// The signed-in user name with a sign-out button, or else the sign-in form.
class Credentials : public QWidget {
    Q_OBJECT
public:
    Credentials(AuthenticationBloc &authentication, LoginBloc &login, AppSettingsCubit &settings,
                QWidget *parent = nullptr);

private:
    void showState(const AuthenticationState &state);

    AuthenticationBloc &authentication_;
    LoginBloc &login_;
    AppSettingsCubit &settings_;
    QVBoxLayout *layout_;
    QWidget *content_ = nullptr;
    FocusKeeper focus_;
    Subscription subscription_;
};

} // namespace vedurix
