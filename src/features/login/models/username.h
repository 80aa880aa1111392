#pragma once

#include <QString>

#include <optional>

namespace vedurix::login {

enum class UsernameValidationError { empty };

// The typed user name. Pure while it still holds the initial empty value, so
// the form shows no error before anything was typed.
class Username {
public:
    Username() = default;
    static Username dirty(QString value) { return Username(std::move(value), false); }

    const QString &value() const { return value_; }
    bool isPure() const { return pure_; }
    // Blanks count as characters; only the empty text is refused.
    std::optional<UsernameValidationError> error() const {
        return value_.isEmpty() ? std::optional(UsernameValidationError::empty) : std::nullopt;
    }
    bool isValid() const { return !error(); }
    std::optional<UsernameValidationError> displayError() const { return pure_ ? std::nullopt : error(); }

    bool operator==(const Username &) const = default;

private:
    Username(QString value, bool pure) : value_(std::move(value)), pure_(pure) {}

    QString value_;
    bool pure_ = true;
};

} // namespace vedurix::login
