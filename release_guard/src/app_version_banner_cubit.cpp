#include "app_version_banner_cubit.h"

#include "common/clock.h"
#include "common/fire_and_forget.h"
#include "common/in_progress.h"
#include "database/remote/supabase_connection.h"

namespace vedurix {

AppVersionBannerCubit::AppVersionBannerCubit(SupabaseConnection &connection, QString application,
                                             AppVersionBannerOptions options)
    : StateHolder(AppVersionBannerState{}), connection_(connection), application_(std::move(application)),
      options_(std::move(options)) {}

AppVersionBannerCubit::~AppVersionBannerCubit() { *alive_ = false; }

QCoro::Task<> AppVersionBannerCubit::counted(QCoro::Task<> task) {
    const auto counter = tasksInProgress_;
    InProgress progress(*counter);
    co_await std::move(task);
}

void AppVersionBannerCubit::update(const std::function<void(AppVersionBannerState &)> &change) {
    AppVersionBannerState next = state();
    change(next);
    emit(std::move(next));
}

void AppVersionBannerCubit::takeFailedUpdate() {
    if (failureTaken_)
        return;
    failureTaken_ = true;
    std::optional<FailedUpdate> failure;
    try {
        failure =
            options_.takeFailedUpdate ? options_.takeFailedUpdate() : vedurix::takeFailedUpdate(options_.installer);
    } catch (...) {
    }
    if (!failure)
        return;
    update([&](AppVersionBannerState &s) { s.failedUpdate = failure; });
    const auto error = std::make_exception_ptr(UpdateFailedError(failedUpdateMessage(*failure)));
    if (options_.report)
        options_.report(error);
    else
        reportUncaughtError(error);
}

void AppVersionBannerCubit::start() {
    if (authListening_.active())
        return;
    takeFailedUpdate();
    fireAndForget(counted(ask()));
    Clock &clock = options_.clock ? *options_.clock : Clock::system();
    dailyCheck_ = clock.periodic(dailyCheckInterval, [this] { fireAndForget(counted(checkAgain())); });
    // The stream first hands over its latest event, which asks again; the
    // user id check makes that a no-op for the same user.
    authListening_ = connection_.authStateChanges().listen([this](const AuthStateChange &) {
        fireAndForget(counted(ask()));
    });
}

void AppVersionBannerCubit::stop() {
    authListening_.cancel();
    dailyCheck_.cancel();
}

QCoro::Task<> AppVersionBannerCubit::ask() {
    const std::optional<AuthUser> user = connection_.currentUser();
    if (!user || state().lastUserId == user->id)
        co_return;
    // Stored before anything is awaited, so a second ask right after stops above.
    update([&](AppVersionBannerState &s) { s.lastUserId = user->id; });
    co_await check();
}

QCoro::Task<> AppVersionBannerCubit::checkAgain() {
    if (!connection_.currentUser() || *checksRunning_ > 0)
        co_return;
    co_await check();
}

QCoro::Task<> AppVersionBannerCubit::check() {
    const auto alive = alive_;
    const auto running = checksRunning_;
    InProgress checking(*running);

    std::optional<BuildNumber> build;
    try {
        auto learn = options_.buildNumber ? options_.buildNumber() : currentBuildNumber();
        build = co_await std::move(learn);
    } catch (...) {
    }
    auto read = readAppVersionStatus(connection_, build);
    const AppVersionStatus status = co_await std::move(read);
    if (!*alive)
        co_return;
    update([&](AppVersionBannerState &s) { s.status = status; });

    AppUpdater updater(connection_, application_, options_.installer);
    auto fetch = updater.check(status.build, [this, alive](const AppUpdateState &stage) {
        if (*alive)
            update([&](AppVersionBannerState &s) { s.update = stage; });
    });
    const AppUpdateState result = co_await std::move(fetch);
    if (*alive)
        update([&](AppVersionBannerState &s) { s.update = result; });
}

void AppVersionBannerCubit::hide() {
    update([](AppVersionBannerState &s) { s.hidden = true; });
}

QCoro::Task<> AppVersionBannerCubit::install() {
    const auto alive = alive_;
    const auto counter = tasksInProgress_;
    InProgress progress(*counter);
    AppUpdater updater(connection_, application_, options_.installer);
    auto started = updater.install(state().update);
    if (!co_await std::move(started) || !*alive)
        co_return; // the banner stays as it is, its button still usable
    if (options_.close)
        options_.close();
    else
        closeApplication();
}

} // namespace vedurix
