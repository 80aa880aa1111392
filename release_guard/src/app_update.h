#pragma once

#include "app_release.h"
#include "build_number.h"
#include "update_installer_native.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace vedurix {

class SupabaseConnection;

enum class AppUpdateStage {
    idle,        // nothing to install, or the check failed
    downloading, // a newer signed release was found and its installer is being fetched
    ready,       // a verified installer is saved and can be started
};

struct AppUpdateState {
    AppUpdateStage stage = AppUpdateStage::idle;
    std::optional<AppRelease> release;   // set in downloading and ready
    std::optional<QString> installerPath; // set in ready only
    bool operator==(const AppUpdateState &) const = default;
};

// Fetches the newest release when it is newer than the running build, signed
// and not remembered as one that failed to start here; keeps its installer
// once the signature verifies, and starts it on request. Nothing here throws,
// logs or shows anything: failures end in idle or false.
class AppUpdater {
public:
    static constexpr const char *bucket = "software";

    AppUpdater(SupabaseConnection &connection, QString application = QString::fromLatin1(applicationName),
               InstallerEnvironment environment = {});

    // onStage hears the downloading state once a release worth fetching is found.
    QCoro::Task<AppUpdateState> check(std::optional<BuildNumber> build,
                                      std::function<void(const AppUpdateState &)> onStage = {});
    // Verifies the saved installer once more and starts it; true once it runs.
    QCoro::Task<bool> install(AppUpdateState state);

    // The last piece of a bucket path split at "/".
    static QString fileNameOf(const QString &downloadUrl);

private:
    SupabaseConnection &connection_;
    QString application_;
    InstallerEnvironment environment_;
};

} // namespace vedurix
