#include "features/login/bloc/login_bloc.h"

#include "common/fire_and_forget.h"
#include "common/in_progress.h"
#include "features/authentication/authentication_repository.h"

namespace vedurix {

LoginBloc::LoginBloc(AuthenticationRepository &repository) : StateHolder(LoginState()), repository_(repository) {}

void LoginBloc::add(LoginEvent event) {
    if (const auto *changed = std::get_if<LoginUsernameChanged>(&event))
        onUsernameChanged(*changed);
    else if (const auto *changed = std::get_if<LoginPasswordChanged>(&event))
        onPasswordChanged(*changed);
    else if (auto *failed = std::get_if<LoginSignInFailed>(&event))
        emit(state().withSignInFailure(std::move(failed->failure)));
    else if (std::holds_alternative<LoginPasswordForgotten>(event))
        // Pure again: an empty field nobody typed in has no error to show.
        emit(state().copyWith(FormSubmissionStatus::initial, std::nullopt, login::Password(), false));
    else
        fireAndForget(onSubmitted());
}

void LoginBloc::onUsernameChanged(const LoginUsernameChanged &event) {
    const auto username = login::Username::dirty(event.username);
    emit(state().copyWith(FormSubmissionStatus::initial, username, std::nullopt,
                          username.isValid() && state().password().isValid()));
}

void LoginBloc::onPasswordChanged(const LoginPasswordChanged &event) {
    const auto password = login::Password::dirty(event.password);
    emit(state().copyWith(FormSubmissionStatus::initial, std::nullopt, password,
                          state().username().isValid() && password.isValid()));
}

QCoro::Task<> LoginBloc::onSubmitted() {
    if (!state().isValid())
        co_return;
    InProgress counted(submissionsInProgress_);
    emit(state().copyWith(FormSubmissionStatus::inProgress));
    bool failed = false;
    try {
        co_await repository_.logIn();
    } catch (...) {
        failed = true;
    }
    // The then current state: edits made while waiting are kept.
    emit(state().copyWith(failed ? FormSubmissionStatus::failure : FormSubmissionStatus::success));
}

} // namespace vedurix
