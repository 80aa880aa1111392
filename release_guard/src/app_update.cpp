/*
 * Takes an update from lookup to a started installer in two separate steps. check() finds the
 * newest release, downloads it, verifies its signature and saves it, giving up with an idle state
 * at the first step that fails. The ready state it returns carries the release and the saved path,
 * and install() needs both. No progress is kept in the object between the two calls.
 */
#include "app_update.h"

#include "common/worker.h"
#include "database/remote/supabase_connection.h"
#include "release_signature.h"
#include "update_outcome.h"

namespace vedurix {

AppUpdater::AppUpdater(SupabaseConnection &connection, QString application, InstallerEnvironment environment)
    : connection_(connection), application_(std::move(application)), environment_(std::move(environment)) {}

// "a/b/setup.exe" gives "setup.exe"; a path without a slash is returned whole.
QString AppUpdater::fileNameOf(const QString &downloadUrl) { return downloadUrl.split(QLatin1Char('/')).last(); }

QCoro::Task<AppUpdateState> AppUpdater::check(std::optional<BuildNumber> build,
                                              std::function<void(const AppUpdateState &)> onStage) {
    try {
        AppReleaseDao dao(connection_, application_);
        auto lookup = dao.latest();
        // An unknown running build stops here, as does an equal one: 41 against release 42 goes
        // on, 42 against 42 does not.
        const std::optional<AppRelease> release = co_await std::move(lookup);
        // Unsigned releases are never fetched.
        if (!release || !build || !(*build < release->version) || release->signature.isEmpty())
            co_return AppUpdateState{};
        // A release that was installed here and did not start is not offered
        // again; a newer one is.
        if (failedBuilds(environment_).contains(release->version))
            co_return AppUpdateState{};
        // Reported only after all the refusals above, so a listener never hears of a download that
        // is not attempted.
        if (onStage)
            onStage(AppUpdateState{AppUpdateStage::downloading, release, std::nullopt});

        auto download = connection_.download(QString::fromLatin1(bucket), release->downloadUrl);
        const QByteArray body = co_await std::move(download);
        if (body.isEmpty())
            co_return AppUpdateState{};
        // An installer is tens of megabytes: hashing it would stall the window.
        const QStringList keys = environment_.keys();
        const QString signature = release->signature;
        const BuildNumber version = release->version;
        const QString application = application_;
        // The lambda holds copies, since it runs on another thread.
        auto verify = runOn(backgroundPool(), [body, signature, version, keys, application] {
            return verifyReleaseSignature(body, signature, version, keys, nullptr, application);
        });
        if (!co_await std::move(verify))
            co_return AppUpdateState{};
        // Saved only after the signature has verified.
        auto save = saveInstaller(fileNameOf(release->downloadUrl), body, environment_);
        const std::optional<QString> path = co_await std::move(save);
        if (!path)
            co_return AppUpdateState{};
        co_return AppUpdateState{AppUpdateStage::ready, release, path};
    } catch (...) {
        co_return AppUpdateState{};
    }
}

QCoro::Task<bool> AppUpdater::install(AppUpdateState state) {
    try {
        // Idle and downloading states carry no path and end here.
        if (!state.installerPath || !state.release)
            co_return false;
        // Checked and started from one held file: nothing can be swapped in between.
        auto launch = launchTrustedInstaller(*state.installerPath, state.release->signature, state.release->version,
                                             environment_, application_);
        co_return co_await std::move(launch);
    } catch (...) {
        co_return false;
    }
}

} // namespace vedurix
