#pragma once

#include "app_update.h"
#include "common/state_holder.h"
#include "common/subscription.h"
#include "verdict.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vedurix {

class SupabaseConnection;

struct AppVersionBannerState {
    AppVersionStatus status;
    AppUpdateState update;
    bool hidden = false;
    std::optional<QString> lastUserId;
    bool operator==(const AppVersionBannerState &) const = default;
};

// Where the banner finds the outside world; defaults suit the program.
struct AppVersionBannerOptions {
    // Where updates are kept and how the installer is started.
    InstallerEnvironment installer;
    // currentBuildNumber when empty.
    std::function<QCoro::Task<std::optional<BuildNumber>>()> buildNumber;
    // closeApplication when empty; ends the process after a started install.
    std::function<void()> close;
};

// The banner's state: checks the version, and fetches a newer release, once
// for each user who signs in during the run; remembers a dismissal for the
// rest of the run; installs on request.
class AppVersionBannerCubit : public StateHolder<AppVersionBannerState> {
public:
    AppVersionBannerCubit(SupabaseConnection &connection, QString application, AppVersionBannerOptions options = {});
    ~AppVersionBannerCubit() override;

    // Asks once now and again on every event of the auth-state stream.
    void start();
    void stop();
    // Checks for the signed-in user unless that user was checked already.
    QCoro::Task<> ask();
    void hide();
    QCoro::Task<> install();

    // Checks and installs started and not yet finished.
    int tasksInProgress() const { return *tasksInProgress_; }

private:
    QCoro::Task<> counted(QCoro::Task<> task);
    void update(const std::function<void(AppVersionBannerState &)> &change);

    SupabaseConnection &connection_;
    QString application_;
    AppVersionBannerOptions options_;
    Subscription authListening_;
    // Shared with running work, which may outlive the banner.
    std::shared_ptr<int> tasksInProgress_ = std::make_shared<int>(0);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vedurix
