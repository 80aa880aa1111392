#pragma once

#include "common/errors.h"

#include <QString>

#include <chrono>
#include <optional>

namespace vedurix {

// The wait a refusing answer asked for in its "Retry-After", when it named one.
class AsksToWait {
public:
    const std::optional<std::chrono::milliseconds> &retryAfter() const { return retryAfter_; }
    void setRetryAfter(std::optional<std::chrono::milliseconds> wait) { retryAfter_ = wait; }

private:
    std::optional<std::chrono::milliseconds> retryAfter_;
};

// An answer of the authentication service that refused the request: the
// message, the HTTP status as text and the service's error code.
class AuthError : public VedurixError, public AsksToWait {
public:
    AuthError(QString message, QString statusCode = {}, QString code = {})
        : VedurixError(std::move(message)), statusCode_(std::move(statusCode)), code_(std::move(code)) {}
    const QString &statusCode() const { return statusCode_; }
    const QString &code() const { return code_; }

private:
    QString statusCode_;
    QString code_;
};

// No answer at all, or one with status 500 or above: worth asking again.
class AuthRetryableError : public AuthError {
public:
    using AuthError::AuthError;
};

// Renewal asked for without a session or without a refresh token.
class AuthSessionMissingError : public AuthError {
public:
    AuthSessionMissingError() : AuthError(QStringLiteral("Auth session missing!"), QStringLiteral("400")) {}
};

// A refusal of the storage service: its message, its error name and its status.
class StorageError : public VedurixError, public AsksToWait {
public:
    StorageError(QString message, QString error = {}, QString statusCode = {})
        : VedurixError(std::move(message)), error_(std::move(error)), statusCode_(std::move(statusCode)) {}
    const QString &error() const { return error_; }
    const QString &statusCode() const { return statusCode_; }

private:
    QString error_;
    QString statusCode_;
};

// A refusal of the REST service.
class RestError : public VedurixError {
public:
    RestError(QString message, int status) : VedurixError(std::move(message)), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

// The request got no answer: refused, dropped or silent past the transfer timeout.
class BackendUnreachableError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// An answer that does not have the shape the program relies on.
class BackendFormatError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// An operation that needs a signed-in user was asked for without one.
class NotSignedInError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

} // namespace vedurix
