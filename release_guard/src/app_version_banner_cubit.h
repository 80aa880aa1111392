#pragma once

#include "app_update.h"
#include "common/state_holder.h"
#include "common/subscription.h"
#include "update_outcome.h"
#include "verdict.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vedurix {

class Clock;
class SupabaseConnection;

struct AppVersionBannerState {
    AppVersionStatus status;
    AppUpdateState update;
    bool hidden = false;
    std::optional<QString> lastUserId;
    // An update that did not go through, as the installer left word of it.
    std::optional<FailedUpdate> failedUpdate;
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
    // The system clock when none; times the daily check.
    Clock *clock = nullptr;
    // The installer's word of a failed update, taken once at start;
    // takeFailedUpdate in the installer's update folder when empty.
    std::function<std::optional<FailedUpdate>()> takeFailedUpdate;
    // Where a failed update is reported; reportUncaughtError (the error
    // reporter) when empty.
    std::function<void(std::exception_ptr)> report;
};

// The banner's state: checks the version, and fetches a newer release, once
// for each user who signs in during the run and once a day while someone is
// signed in; remembers a dismissal for the rest of the run; installs on
// request; reports and shows an update that did not go through.
class AppVersionBannerCubit : public StateHolder<AppVersionBannerState> {
public:
    // A program that runs for weeks still hears of new releases.
    static constexpr std::chrono::hours dailyCheckInterval{24};

    AppVersionBannerCubit(SupabaseConnection &connection, QString application, AppVersionBannerOptions options = {});
    ~AppVersionBannerCubit() override;

    // Takes and reports the word of a failed update; asks once now, again on
    // every event of the auth-state stream, and checks again every day.
    void start();
    void stop();
    // Checks for the signed-in user unless that user was checked already.
    QCoro::Task<> ask();
    // Checks again for whoever is signed in, unless a check is running.
    QCoro::Task<> checkAgain();
    void hide();
    QCoro::Task<> install();

    // Checks and installs started and not yet finished.
    int tasksInProgress() const { return *tasksInProgress_; }

private:
    QCoro::Task<> counted(QCoro::Task<> task);
    QCoro::Task<> check();
    void takeFailedUpdate();
    void update(const std::function<void(AppVersionBannerState &)> &change);

    SupabaseConnection &connection_;
    QString application_;
    AppVersionBannerOptions options_;
    Subscription authListening_;
    Subscription dailyCheck_;
    bool failureTaken_ = false;
    // Checks started and not yet finished, shared with them.
    std::shared_ptr<int> checksRunning_ = std::make_shared<int>(0);
    // Shared with running work, which may outlive the banner.
    std::shared_ptr<int> tasksInProgress_ = std::make_shared<int>(0);
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vedurix
