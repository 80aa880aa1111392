#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace vedurix {

// The user object of the authentication service; only id and email are read.
struct AuthUser {
    QString id;
    std::optional<QString> email;
    bool operator==(const AuthUser &) const = default;
};

// A session as the authentication service hands it out.
struct Session {
    QString accessToken;
    std::optional<qint64> expiresIn;
    std::optional<QString> refreshToken;
    QString tokenType;
    std::optional<QString> providerToken;
    std::optional<QString> providerRefreshToken;
    AuthUser user;
    // From the access token's "exp" claim; none when the token is no JWT.
    std::optional<QDateTime> expiresAt;
    bool operator==(const Session &) const = default;

    // Counts as expired 30 s before the expiry time; a session without an
    // expiry time never does.
    bool isExpired(const QDateTime &now) const;
};

// Throws BackendFormatError when a required member is missing or mistyped.
AuthUser parseAuthUser(const QJsonObject &json);
// None when the object holds no "access_token"; throws BackendFormatError when
// "token_type" or the user's "id" is missing, or when "expires_in" or the
// token's "exp" is a number that is not a whole one within reason.
std::optional<Session> parseSession(const QJsonObject &json);
// The "exp" claim of a JSON Web Token's payload, or none when the token is no
// such token or has no number there. Throws BackendFormatError for a number
// that is not a whole second from 1970 to the end of year 9999.
std::optional<QDateTime> jwtExpiry(const QString &token);
// The "iat" claim (when the token was issued, on the backend's clock), or none.
std::optional<QDateTime> jwtIssuedAt(const QString &token);

// One element of a storage list answer.
struct StorageObject {
    QString name;
    std::optional<QString> id, bucketId, owner, updatedAt, createdAt, lastAccessedAt;
    std::optional<QJsonObject> metadata;
    std::optional<QJsonObject> buckets;
};
// Throws BackendFormatError when a member has another type than expected.
StorageObject parseStorageObject(const QJsonObject &json);

} // namespace vedurix
