#include "verdict.h"

#include "database/remote/supabase_connection.h"
#include "rest_rows.h"

#include <QJsonObject>

namespace vedurix {

AppVersionStatus judgeBuild(std::optional<BuildNumber> build, std::optional<BuildNumber> minimum) {
    AppVersionVerdict verdict = AppVersionVerdict::unknown;
    if (build && minimum)
        verdict = *build < *minimum ? AppVersionVerdict::tooOld : AppVersionVerdict::ok;
    return AppVersionStatus{verdict, build, minimum};
}

QCoro::Task<std::optional<BuildNumber>> AppVersionDao::requiredMinimum() {
    try {
        const QueryItems query{{QStringLiteral("select"), QStringLiteral("required_min_version")},
                               {QStringLiteral("name"), QStringLiteral("eq.") + application_}};
        const HttpHeaders headers{{"Accept", "application/json"}};
        auto request = connection_.restRequest("GET", QStringLiteral("application"), query, {}, headers);
        const HttpResponse response = co_await std::move(request);
        const QJsonArray rows = restRows(response);
        // More than one row means the name does not pick one policy: no answer.
        if (rows.size() != 1)
            co_return std::nullopt;
        co_return truncatedBuildNumber(rows.first().toObject().value(QStringLiteral("required_min_version")));
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<AppVersionStatus> readAppVersionStatus(SupabaseConnection &client) {
    auto learn = currentBuildNumber();
    const std::optional<BuildNumber> build = co_await std::move(learn);
    auto read = readAppVersionStatus(client, build);
    co_return co_await std::move(read);
}

QCoro::Task<AppVersionStatus> readAppVersionStatus(SupabaseConnection &client, std::optional<BuildNumber> build) {
    AppVersionDao dao(client);
    auto lookup = dao.requiredMinimum();
    const std::optional<BuildNumber> minimum = co_await std::move(lookup);
    co_return judgeBuild(build, minimum);
}

} // namespace vedurix
