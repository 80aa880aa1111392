#pragma once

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

using LoginEvent = std::variant<LoginUsernameChanged, LoginPasswordChanged, LoginSubmitted>;

} // namespace vedurix
