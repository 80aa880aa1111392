#include "app_version_banner_cubit.h"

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

void AppVersionBannerCubit::start() {
    if (authListening_.active())
        return;
    fireAndForget(counted(ask()));
    // The stream first hands over its latest event, which asks again; the
    // user id check makes that a no-op for the same user.
    authListening_ = connection_.authStateChanges().listen([this](const AuthStateChange &) {
        fireAndForget(counted(ask()));
    });
}

void AppVersionBannerCubit::stop() { authListening_.cancel(); }

QCoro::Task<> AppVersionBannerCubit::ask() {
    const std::optional<AuthUser> user = connection_.currentUser();
    if (!user || state().lastUserId == user->id)
        co_return;
    // Stored before anything is awaited, so a second ask right after stops above.
    update([&](AppVersionBannerState &s) { s.lastUserId = user->id; });
    const auto alive = alive_;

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
    auto check = updater.check(status.build, [this, alive](const AppUpdateState &stage) {
        if (*alive)
            update([&](AppVersionBannerState &s) { s.update = stage; });
    });
    const AppUpdateState result = co_await std::move(check);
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
