#pragma once

#include "features/authentication/sign_in_failure.h"
#include "features/user/models/user.h"

#include <QDateTime>

#include <memory>
#include <optional>
#include <variant>

namespace vedurix {

struct AuthenticationUnknown {
    bool operator==(const AuthenticationUnknown &) const = default;
};
// Equal to another only when both hold the very same User.
struct AuthenticationAuthenticated {
    std::shared_ptr<const User> user;
    bool operator==(const AuthenticationAuthenticated &) const = default;
};
// Signed out; `failure` says why the last sign-in did not work, when one was tried and failed.
struct AuthenticationUnauthenticated {
    std::optional<SignInFailure> failure;
    // When the stored credentials are next tried on their own, after a refusal.
    std::optional<QDateTime> nextTry = std::nullopt;
    bool operator==(const AuthenticationUnauthenticated &) const = default;
};

using AuthenticationState = std::variant<AuthenticationUnknown, AuthenticationAuthenticated, AuthenticationUnauthenticated>;

} // namespace vedurix
