#pragma once

#include "common/clock.h"
#include "common/event_stream.h"
#include "common/subscription.h"
#include "features/authentication/authentication_repository.h"
#include "features/login/bloc/login_state.h"
#include "features/settings/application/app_settings_state.h"
#include "platform/startup_registration.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vedurix {

class AppDatabase;
class AppSettingsCubit;
class AuthenticationBloc;
class FileOperations;
class FileStateCubit;
class LogFolder;
class LoginBloc;
class MapTileCache;
struct MapTileLayer;
class SaveCopyCubit;
class SecretProtection;
class SelectFolderCubit;
class SettingsRepository;
class SynchronizeCubit;
class UploadTick;
class VedurixDataBaseClient;

// Where the composition root finds the outside world. The program leaves
// everything at its default; tests point each at their own temporary places.
struct InjectOptions {
    // The shared client of the build's backend when none is given.
    VedurixDataBaseClient *client = nullptr;
    // The database in the user's Documents folder when empty.
    QString databasePath;
    // The session file at its usual place when empty.
    QString sessionFilePath;
    // The platform's protection for the current user when none is given.
    const SecretProtection *secretProtection = nullptr;
    Clock *clock = nullptr;
    // Builds the start-with-the-OS registration; this platform's at its usual place by default.
    std::function<std::unique_ptr<StartupRegistration>(StartupEntry)> startupRegistration;
    // The running executable when empty.
    QString programPath;
    // The map tiles' disk cache in the user's cache folder when empty.
    QString tileCacheFolder;
    // The base URL of the imagery service; the build's when empty.
    QString wmsUrl;
    // What the intake copies, moves and deletes files with; the system's when none is given.
    FileOperations *fileOperations = nullptr;
    // The folder of the daily error logs; the usual one when empty.
    QString errorLogFolder;
};

// The composition root: creates every long-lived object once, in a fixed
// order, and wires the reactions and timers that keep the program working
// with nobody at the keyboard.
class Inject {
public:
    static constexpr std::chrono::milliseconds firstClearingDelay{30'000};
    static constexpr std::chrono::milliseconds clearingInterval{3'600'000};
    static constexpr std::chrono::milliseconds uploadTickInterval{5'000};
    static constexpr const char *startupDisplayName = "Vedurix Uploader";
    static constexpr const char *startMinimizedArgument = "startMinimized";

    Inject();
    explicit Inject(InjectOptions options);
    ~Inject();
    Inject(const Inject &) = delete;
    Inject &operator=(const Inject &) = delete;

    SelectFolderCubit &selectedFolder() { return *selectedFolder_; }
    AppSettingsCubit &appSettingsCubit() { return *appSettingsCubit_; }
    AuthenticationBloc &authenticationBloc() { return *authenticationBloc_; }
    LoginBloc &loginBloc() { return *loginBloc_; }
    FileStateCubit &fileStateCubit() { return *fileStateCubit_; }
    AppDatabase &database() { return *database_; }
    SynchronizeCubit &synchronizeCubit() { return *synchronizeCubit_; }
    SaveCopyCubit &saveCopyCubit() { return *saveCopyCubit_; }
    VedurixDataBaseClient &client() { return client_; }
    // Made on first use: only an opened map needs it.
    MapTileCache &mapTileCache();
    // The imagery under every stem map.
    MapTileLayer mapTileLayer() const;
    Clock &clock() { return clock_; }
    // Where the daily error logs go.
    const LogFolder &logFolder() const { return *logFolder_; }

    // Reactions, ticks and upload passes started and not yet finished.
    int tasksInProgress() const { return tasksInProgress_; }

    // What the 5-second timer runs; tests run it directly.
    UploadTick &uploadTick() { return *uploadTick_; }

    // Calls fn once, when the program is ready: its settings have come from
    // the database and the first upload tick has run. An installer that
    // started this build waits for that before it lets the build before go.
    void whenReady(std::function<void()> fn);
    QCoro::Task<> clearOldUploads();

private:
    void start(QCoro::Task<> task);
    QCoro::Task<> counted(QCoro::Task<> task);

    void onFirstSettings(const AppSettingsState &state);
    QCoro::Task<> signInAtStart(QString userName, QString password);
    void onSettingsForStartup(const AppSettingsState &state);
    void onLoginState(const LoginState &state);
    QCoro::Task<> signInAfterSubmission(QString userName, QString password);
    void onFolderSelected(const QString &path);
    QCoro::Task<> runUploadTick();
    void tellIfReady();
    void onLogoutRequested();

    VedurixDataBaseClient &client_;
    Clock &clock_;
    EventStream<AuthenticationStatus> authenticationStatus_;
    std::unique_ptr<SelectFolderCubit> selectedFolder_;
    std::unique_ptr<AuthenticationBloc> authenticationBloc_;
    std::unique_ptr<AuthenticationRepository> authenticationRepository_;
    std::unique_ptr<LoginBloc> loginBloc_;
    std::unique_ptr<AppDatabase> database_;
    std::unique_ptr<SettingsRepository> settingsRepository_;
    std::unique_ptr<AppSettingsCubit> appSettingsCubit_;
    std::unique_ptr<FileStateCubit> fileStateCubit_;
    std::unique_ptr<SynchronizeCubit> synchronizeCubit_;
    std::unique_ptr<SaveCopyCubit> saveCopyCubit_;
    std::unique_ptr<UploadTick> uploadTick_;
    std::unique_ptr<StartupRegistration> startupRegistration_;
    QString tileCacheFolder_;
    QString wmsUrl_;
    std::unique_ptr<MapTileCache> mapTileCache_;
    std::unique_ptr<LogFolder> logFolder_;

    std::optional<FormSubmissionStatus> lastSeenFormStatus_;
    // Start with the OS as the last loaded settings had it; none before the first load.
    std::optional<bool> lastAutoStart_;
    bool firstSettingsSeen_ = false;
    bool settingsLoaded_ = false;
    bool uploadTickRun_ = false;
    std::vector<std::function<void()>> whenReady_;
    int tasksInProgress_ = 0;

    // Declared last so they end first: no timer or reaction runs while the
    // objects above are taken down.
    Subscription firstClearing_;
    Subscription periodicClearing_;
    Subscription firstSettingsReaction_;
    Subscription startupReaction_;
    Subscription signInReaction_;
    Subscription logoutReaction_;
    Subscription folderReaction_;
    Subscription uploadTimer_;
};

} // namespace vedurix
