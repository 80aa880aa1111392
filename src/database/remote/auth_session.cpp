/*
 * Turns the backend's JSON replies into sessions, users and storage objects, and reads time claims
 * out of JSON Web Tokens. The small readers at the top set the common rule: a missing or null
 * member counts as absent, while a text member of the wrong type throws BackendFormatError.
 * parseSession builds on parseAuthUser and jwtExpiry, so a session's expiry comes from its access
 * token and not from expires_in. isExpired then works on that stored moment alone.
 */
#include "database/remote/auth_session.h"

#include "common/base64.h"
#include "database/remote/backend_errors.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>

namespace vedurix {
namespace {
// An empty string counts as present and is returned as it is; only a missing or null member gives
// nullopt.
std::optional<QString> optionalText(const QJsonObject &json, const char *name) {
    const QJsonValue value = json.value(QLatin1String(name));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        throw BackendFormatError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(name)));
    return value.toString();
}

// Null is refused like a missing member, but an empty string passes. The what text opens the
// message, as in: A user without "id".
QString requiredText(const QJsonObject &json, const char *name, const char *what) {
    auto text = optionalText(json, name);
    if (!text)
        throw BackendFormatError(QStringLiteral("%1 without \"%2\"").arg(QLatin1String(what), QLatin1String(name)));
    return *text;
}

// The number at json's name as a whole count within [lowest, highest]; absent
// when the member is not a number. A number outside is refused rather than
// converted: a double beyond the integers has no defined conversion.
std::optional<qint64> wholeNumberWithin(const QJsonObject &json, const QString &name, qint64 lowest, qint64 highest) {
    const QJsonValue value = json.value(name);
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too. 3600.0 passes as 3600, 3600.5 throws. Both limits in use lie far below 2^53, so turning
    // them into doubles loses nothing.
    if (!(number >= double(lowest) && number <= double(highest)) || std::trunc(number) != number)
        throw BackendFormatError(
            QStringLiteral("\"%1\" is not a whole number from %2 to %3").arg(name).arg(lowest).arg(highest));
    return qint64(number);
}

// A session lasts far less; a hundred years is beyond any configuration.
constexpr qint64 longestLifetime = 100LL * 366 * 24 * 3600;
// 9999-12-31T23:59:59Z, the last second a date-time can show.
constexpr qint64 latestExpiry = 253402300799LL;

} // namespace

// Counts a session as expired 30 seconds early, so that a token is not sent just as it runs out.
// With expiry at 12:00:00, a check at 11:59:30 still says valid and one at 11:59:31 says expired.
// Without a known expiry the answer is always false.
bool Session::isExpired(const QDateTime &now) const {
    return expiresAt && now.addSecs(30) > *expiresAt;
}

AuthUser parseAuthUser(const QJsonObject &json) {
    AuthUser user;
    user.id = requiredText(json, "id", "A user");
    user.email = optionalText(json, "email");
    return user;
}

std::optional<Session> parseSession(const QJsonObject &json) {
    // A reply without a textual access_token is no session and gives nullopt. From here on the
    // token is there, so faults in the other members throw instead.
    if (!json.value(QStringLiteral("access_token")).isString())
        return std::nullopt;
    Session session;
    session.accessToken = json.value(QStringLiteral("access_token")).toString();
    // Kept only; a stored session may be past its lifetime, so below zero is no fault.
    session.expiresIn = wholeNumberWithin(json, QStringLiteral("expires_in"), -longestLifetime, longestLifetime);
    session.refreshToken = optionalText(json, "refresh_token");
    session.tokenType = requiredText(json, "token_type", "A session");
    session.providerToken = optionalText(json, "provider_token");
    session.providerRefreshToken = optionalText(json, "provider_refresh_token");
    const QJsonValue user = json.value(QStringLiteral("user"));
    if (!user.isObject())
        throw BackendFormatError(QStringLiteral("A session without a user"));
    session.user = parseAuthUser(user.toObject());
    // A token that cannot be taken apart, or has no numeric exp, leaves expiresAt empty, and
    // isExpired then never reports the session as expired. A numeric exp that is fractional or out
    // of range throws and fails the whole parse.
    session.expiresAt = jwtExpiry(session.accessToken);
    return session;
}

namespace {
// A time claim (seconds since 1970-01-01 UTC) of a JSON Web Token's payload.
std::optional<QDateTime> jwtTimeClaim(const QString &token, const QString &claim) {
    // A signed token is header.payload.signature, so the claims sit in the middle part. Empty
    // parts count as well: "a.b." still has three.
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    // Token parts use the URL alphabet, with - and _ in place of + and /.
    const std::optional<std::string> decoded = base64Decode(parts[1].toStdString(), Base64Alphabet::url);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument payload = QJsonDocument::fromJson(QByteArray::fromStdString(*decoded), &error);
    if (error.error != QJsonParseError::NoError || !payload.isObject())
        return std::nullopt;
    // An exp given as text, such as "3600", is treated as absent, while -1 throws.
    const std::optional<qint64> seconds = wholeNumberWithin(payload.object(), claim, 0, latestExpiry);
    if (!seconds)
        return std::nullopt;
    // Made in UTC; QDateTime compares moments, so a local time can be checked against it directly.
    return QDateTime::fromSecsSinceEpoch(*seconds, Qt::UTC);
}
} // namespace

std::optional<QDateTime> jwtExpiry(const QString &token) { return jwtTimeClaim(token, QStringLiteral("exp")); }

std::optional<QDateTime> jwtIssuedAt(const QString &token) { return jwtTimeClaim(token, QStringLiteral("iat")); }

// Only name is required. Times stay the texts the backend sent, and metadata and buckets stay raw
// JSON objects.
StorageObject parseStorageObject(const QJsonObject &json) {
    StorageObject object;
    object.name = requiredText(json, "name", "A storage object");
    object.id = optionalText(json, "id");
    object.bucketId = optionalText(json, "bucket_id");
    object.owner = optionalText(json, "owner");
    object.updatedAt = optionalText(json, "updated_at");
    object.createdAt = optionalText(json, "created_at");
    object.lastAccessedAt = optionalText(json, "last_accessed_at");
    // Both members follow the same rule, so the loop pairs each name with the field it fills.
    // Absent or null leaves the field empty; anything but an object throws.
    for (auto [name, target] : {std::pair{"metadata", &object.metadata}, std::pair{"buckets", &object.buckets}}) {
        const QJsonValue value = json.value(QLatin1String(name));
        if (value.isUndefined() || value.isNull())
            continue;
        if (!value.isObject())
            throw BackendFormatError(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(name)));
        *target = value.toObject();
    }
    // The bucket is kept as JSON, so its members are checked here once and later readers can count
    // on their types.
    if (object.buckets) {
        const QJsonObject &bucket = *object.buckets;
        // Called just for the exception; the returned texts are dropped.
        for (const char *name : {"id", "name", "owner", "created_at", "updated_at"})
            requiredText(bucket, name, "A bucket");
        if (!bucket.value(QStringLiteral("public")).isBool())
            throw BackendFormatError(QStringLiteral("A bucket without \"public\""));
        const QJsonValue limit = bucket.value(QStringLiteral("file_size_limit"));
        if (!limit.isUndefined() && !limit.isNull() && !limit.isDouble())
            throw BackendFormatError(QStringLiteral("\"file_size_limit\" is not a number"));
        const QJsonValue types = bucket.value(QStringLiteral("allowed_mime_types"));
        // Null or absent passes, and so does an empty list, but a single entry that is not a text
        // refuses the whole object.
        if (!types.isUndefined() && !types.isNull()) {
            if (!types.isArray())
                throw BackendFormatError(QStringLiteral("\"allowed_mime_types\" is not a list"));
            for (const QJsonValue &type : types.toArray())
                if (!type.isString())
                    throw BackendFormatError(QStringLiteral("\"allowed_mime_types\" holds a non-text"));
        }
    }
    return object;
}

} // namespace vedurix
