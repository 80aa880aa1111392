#pragma once

#include <QString>

#include <optional>

namespace vedurix::login {

enum class PasswordValidationError { empty };

// The typed password; validated like the user name. Its own namespace keeps
// it apart from the stored password setting.
class Password {
public:
    Password() = default;
    static Password dirty(QString value) { return Password(std::move(value), false); }

    const QString &value() const { return value_; }
    bool isPure() const { return pure_; }
    std::optional<PasswordValidationError> error() const {
        return value_.isEmpty() ? std::optional(PasswordValidationError::empty) : std::nullopt;
    }
    bool isValid() const { return !error(); }
    std::optional<PasswordValidationError> displayError() const { return pure_ ? std::nullopt : error(); }

    bool operator==(const Password &) const = default;

private:
    Password(QString value, bool pure) : value_(std::move(value)), pure_(pure) {}

    QString value_;
    bool pure_ = true;
};

} // namespace vedurix::login
