#pragma once

#include "build_number.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace vedurix {

class SupabaseConnection;

// The name under which the backend keeps this program's version policy and releases.
inline constexpr const char *applicationName = "vedurix-uploader";

enum class AppVersionVerdict {
    ok,      // the build is known and not below the required minimum
    tooOld,  // the build is below the required minimum
    unknown, // the build or the minimum (or both) cannot be told
};

struct AppVersionStatus {
    AppVersionVerdict verdict = AppVersionVerdict::unknown;
    std::optional<BuildNumber> build;
    std::optional<BuildNumber> minimum;
    bool operator==(const AppVersionStatus &) const = default;
};

// The verdict on a build against a minimum.
AppVersionStatus judgeBuild(std::optional<BuildNumber> build, std::optional<BuildNumber> minimum);

// The oldest build the backend lets this application run, from the table
// "application". Failures of any kind answer none; nothing is logged or retried.
class AppVersionDao {
public:
    explicit AppVersionDao(SupabaseConnection &connection, QString application = QString::fromLatin1(applicationName))
        : connection_(connection), application_(std::move(application)) {}

    QCoro::Task<std::optional<BuildNumber>> requiredMinimum();

private:
    SupabaseConnection &connection_;
    QString application_;
};

// The running build judged against the backend's minimum. Never throws.
QCoro::Task<AppVersionStatus> readAppVersionStatus(SupabaseConnection &client);
// The same with the running build given, for callers that know it already.
QCoro::Task<AppVersionStatus> readAppVersionStatus(SupabaseConnection &client, std::optional<BuildNumber> build);

} // namespace vedurix
