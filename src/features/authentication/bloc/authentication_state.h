#pragma once

#include "features/user/models/user.h"

#include <memory>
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
struct AuthenticationUnauthenticated {
    bool operator==(const AuthenticationUnauthenticated &) const = default;
};

using AuthenticationState = std::variant<AuthenticationUnknown, AuthenticationAuthenticated, AuthenticationUnauthenticated>;

} // namespace vedurix
