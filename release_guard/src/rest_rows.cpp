#include "rest_rows.h"

#include "database/remote/backend_errors.h"
#include "database/remote/http_transport.h"

#include <QJsonDocument>

#include <cmath>

namespace vedurix {

QJsonArray restRows(const HttpResponse &response) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        throw BackendFormatError(QStringLiteral("The answer is no JSON list of rows"));
    return document.array();
}

std::optional<BuildNumber> truncatedBuildNumber(const QJsonValue &value) {
    if (!value.isDouble())
        return std::nullopt;
    const double truncated = std::trunc(value.toDouble());
    if (!std::isfinite(truncated) || truncated < -9.2e18 || truncated > 9.2e18)
        return std::nullopt;
    return BuildNumber(truncated);
}

} // namespace vedurix
