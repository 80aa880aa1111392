#pragma once

#include "features/authentication/sign_in_failure.h"

#include <QString>

#include <variant>

namespace vedurix {

struct LoginUsernameChanged {
    QString username;
};
struct LoginPasswordChanged {
    QString password;
};
struct LoginSubmitted {};
// The user signed out: the password is gone, the field empty as at first.
struct LoginPasswordForgotten {};
// The backend sign-in that followed a successful submission failed.
struct LoginSignInFailed {
    SignInFailure failure;
};

using LoginEvent =
    std::variant<LoginUsernameChanged, LoginPasswordChanged, LoginSubmitted, LoginSignInFailed, LoginPasswordForgotten>;

} // namespace vedurix
