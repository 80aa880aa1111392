#pragma once

#include "common/state_holder.h"
#include "features/login/bloc/login_event.h"
#include "features/login/bloc/login_state.h"

#include <QCoro/QCoroTask>

namespace vedurix {

class AuthenticationRepository;

// Holds what was typed into the sign-in form, checks it and reports a
// submission. It never talks to the backend itself.
class LoginBloc : public StateHolder<LoginState> {
public:
    explicit LoginBloc(AuthenticationRepository &repository);

    void add(LoginEvent event);

    // Submissions started and not yet finished.
    int submissionsInProgress() const { return submissionsInProgress_; }

private:
    void onUsernameChanged(const LoginUsernameChanged &event);
    void onPasswordChanged(const LoginPasswordChanged &event);
    QCoro::Task<> onSubmitted();

    AuthenticationRepository &repository_;
    int submissionsInProgress_ = 0;
};

} // namespace vedurix
