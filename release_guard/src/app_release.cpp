#include "app_release.h"

#include "database/remote/backend_errors.h"
#include "database/remote/supabase_connection.h"
#include "rest_rows.h"

#include <QJsonObject>

namespace vedurix {

namespace {
// Null gives empty text; any other kind than text breaks the row.
QString optionalText(const QJsonObject &row, const char *name) {
    const QJsonValue value = row.value(QLatin1String(name));
    if (value.isNull() || value.isUndefined())
        return {};
    if (!value.isString())
        throw BackendFormatError(QStringLiteral("\"%1\" is neither null nor text").arg(QLatin1String(name)));
    return value.toString();
}
} // namespace

std::optional<AppRelease> AppReleaseDao::fromRow(const QJsonValue &value) {
    const QJsonObject row = value.toObject();
    const std::optional<BuildNumber> version = truncatedBuildNumber(row.value(QStringLiteral("version")));
    const QJsonValue url = row.value(QStringLiteral("download_url"));
    if (!version || !url.isString() || url.toString().isEmpty())
        return std::nullopt;
    return AppRelease{*version, url.toString(), optionalText(row, "release_notes"), optionalText(row, "signature")};
}

QCoro::Task<std::optional<AppRelease>> AppReleaseDao::latest() {
    try {
        // The embedded, inner-joined application keeps only this application's
        // releases; its value in the answer is not read. The select list is
        // written as it is sent, without blanks.
        const QueryItems query{
            {QStringLiteral("select"),
             QStringLiteral("version,download_url,release_notes,signature,application!inner(name)")},
            {QStringLiteral("application.name"), QStringLiteral("eq.") + application_},
            {QStringLiteral("order"), QStringLiteral("version.desc.nullslast")},
            {QStringLiteral("limit"), QStringLiteral("1")}};
        const HttpHeaders headers{{"Accept", "application/json"}};
        auto request = connection_.restRequest("GET", QStringLiteral("application_release"), query, {}, headers);
        const HttpResponse response = co_await std::move(request);
        const QJsonArray rows = restRows(response);
        if (rows.isEmpty())
            co_return std::nullopt;
        co_return fromRow(rows.first());
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace vedurix
