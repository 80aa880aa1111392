#pragma once

#include "common/subscription.h"
#include "features/authentication/bloc/authentication_state.h"

#include <QLabel>

namespace vedurix {

class AuthenticationBloc;

// Whether someone is signed in, as an icon in the app bar. Its tooltips are
// Swedish whatever the chosen language.
class UserStatus : public QLabel {
    Q_OBJECT
public:
    explicit UserStatus(AuthenticationBloc &authentication, QWidget *parent = nullptr);

    static constexpr int iconSize = 24;

protected:
    void changeEvent(QEvent *event) override;

private:
    void showState(const AuthenticationState &state);

    AuthenticationBloc &authentication_;
    Subscription subscription_;
};

} // namespace vedurix
