#pragma once

#include "features/authentication/sign_in_failure.h"

#include <QDateTime>

#include <optional>

namespace vedurix {

// The user asks to be signed out.
struct AuthenticationLogoutRequested {};

// A sign-in with the backend failed; told by whoever tried it.
struct AuthenticationSignInFailed {
    SignInFailure failure;
    // When the stored credentials are next tried on their own, when they wait.
    std::optional<QDateTime> nextTry = std::nullopt;
};

} // namespace vedurix
