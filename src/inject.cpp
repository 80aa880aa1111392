#include "inject.h"

#include "common/console.h"
#include "common/errors.h"
#include "common/fire_and_forget.h"
#include "common/in_progress.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "database/remote/local_session_store.h"
#include "database/remote/supabase_client.h"
#include "error_log_native.h"
#include "features/authentication/bloc/authentication_bloc.h"
#include "features/authentication/sign_in_address.h"
#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/hpr/application/save_copy/save_copy_cubit.h"
#include "features/hpr/application/select_folder/select_folder_cubit.h"
#include "features/hpr/application/synchronize/synchronize_cubit.h"
#include "features/hpr/application/upload_tick/upload_tick.h"
#include "features/login/bloc/login_bloc.h"
#include "features/map/infrastructure/map_tile_cache.h"
#include "features/map/presentation/tile_providers.h"
#include "features/settings/application/app_settings_cubit.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "services/log_folder/log_folder.h"
#include "services/secret_protection/secret_protection.h"

#include <QCoreApplication>
#include <QDir>

namespace vedurix {

Inject::Inject() : Inject(InjectOptions{}) {}

Inject::Inject(InjectOptions options)
    : client_(options.client ? *options.client : VedurixDataBaseClient::instance()),
      clock_(options.clock ? *options.clock : Clock::system()) {
    tileCacheFolder_ = options.tileCacheFolder;
    logFolder_ = std::make_unique<LogFolder>(options.errorLogFolder.isEmpty() ? defaultErrorLogFolder()
                                                                              : options.errorLogFolder);
    wmsUrl_ = options.wmsUrl;
    const SecretProtection &protection =
        options.secretProtection ? *options.secretProtection : SecretProtection::shared();

    // The backend connection first: the saved session comes back in the
    // background while the rest is built.
    client_.initializeSupabaseClient(std::make_unique<LocalSessionStore>(
        protection, options.sessionFilePath.isEmpty() ? LocalSessionStore::defaultPath() : options.sessionFilePath));
    // No folder is watched until the stored one is selected below.
    selectedFolder_ = std::make_unique<SelectFolderCubit>();
    authenticationBloc_ = std::make_unique<AuthenticationBloc>(client_);
    // The sign-in form only reports a submission; the sign-in reaction below
    // stores the credentials and signs in.
    authenticationRepository_ = std::make_unique<AuthenticationRepository>(authenticationStatus_, clock_);
    loginBloc_ = std::make_unique<LoginBloc>(*authenticationRepository_);
    database_ = options.databasePath.isEmpty() ? std::make_unique<AppDatabase>()
                                               : std::make_unique<AppDatabase>(options.databasePath);
    settingsRepository_ = std::make_unique<SettingsRepository>(*database_, protection);
    // The load emits loading before its first wait, so the first-settings
    // reaction subscribed below sees the load's outcome, not a stale state.
    appSettingsCubit_ = std::make_unique<AppSettingsCubit>(*settingsRepository_);
    start(appSettingsCubit_->loadSettings());
    fileStateCubit_ = std::make_unique<FileStateCubit>(*database_, *settingsRepository_, clock_, IntakeTiming{},
                                                       options.fileOperations);
    // Uploaded files' compressed bytes are cleared some time after start, so
    // start-up is not slowed by it, and then every hour.
    firstClearing_ = clock_.singleShot(firstClearingDelay, [this] { start(clearOldUploads()); });
    periodicClearing_ = clock_.periodic(clearingInterval, [this] { start(clearOldUploads()); });
    synchronizeCubit_ = std::make_unique<SynchronizeCubit>(*database_, client_, clock_);
    // Writing a stored file back out, on the user's request only.
    saveCopyCubit_ = std::make_unique<SaveCopyCubit>(*database_);
    // The first settings select the stored folder and sign the stored user in.
    firstSettingsReaction_ = appSettingsCubit_->listen([this](const AppSettingsState &state) { onFirstSettings(state); });
    // The start-with-the-OS entry names the running program with the platform's
    // own separators (Qt's paths use forward slashes on Windows too).
    const QString programPath =
        options.programPath.isEmpty() ? QCoreApplication::applicationFilePath() : options.programPath;
    StartupEntry entry{startupDisplayName, QDir::toNativeSeparators(programPath).toStdString(), {startMinimizedArgument}};
    startupRegistration_ = options.startupRegistration ? options.startupRegistration(std::move(entry))
                                                       : createStartupRegistration(std::move(entry));
    // Every loaded settings state rewrites the registration, so it follows the
    // setting and is repaired at every start.
    startupReaction_ = appSettingsCubit_->listen([this](const AppSettingsState &state) { onSettingsForStartup(state); });
    signInReaction_ = loginBloc_->listen([this](const LoginState &state) { onLoginState(state); });
    // A sign-out the user asks for lasts: nothing signs in again behind their back.
    logoutReaction_ = authenticationBloc_->logoutRequests().listen(
        [this](const AuthenticationLogoutRequested &) { onLogoutRequested(); });
    // Each selection is stored and starts the intake of that folder; the empty
    // path stops it.
    folderReaction_ = selectedFolder_->listen([this](const SelectFolderState &state) {
        if (const auto *selected = std::get_if<FolderSelected>(&state))
            onFolderSelected(selected->path);
    });
    // Waiting files go up without anyone at the keyboard.
    uploadTick_ =
        std::make_unique<UploadTick>(*database_, client_, *appSettingsCubit_, *loginBloc_, *authenticationBloc_,
                                     *synchronizeCubit_, [this](QCoro::Task<> pass) { start(std::move(pass)); });
    uploadTimer_ = clock_.periodic(uploadTickInterval, [this] { start(runUploadTick()); });
}

MapTileCache &Inject::mapTileCache() {
    if (!mapTileCache_) {
        MapTileCache::Options tiles;
        tiles.cacheFolder = tileCacheFolder_.isEmpty() ? MapTileCache::defaultCacheFolder() : tileCacheFolder_;
        mapTileCache_ = std::make_unique<MapTileCache>(std::move(tiles));
    }
    return *mapTileCache_;
}

MapTileLayer Inject::mapTileLayer() const {
    return wmsUrl_.isEmpty() ? wmsMapTileLayer() : wmsMapTileLayer(wmsUrl_);
}

Inject::~Inject() {
    uploadTimer_.cancel();
    folderReaction_.cancel();
    logoutReaction_.cancel();
    signInReaction_.cancel();
    startupReaction_.cancel();
    firstSettingsReaction_.cancel();
    periodicClearing_.cancel();
    firstClearing_.cancel();
    fileStateCubit_->stop();
}

void Inject::start(QCoro::Task<> task) { fireAndForget(counted(std::move(task))); }

QCoro::Task<> Inject::counted(QCoro::Task<> task) {
    InProgress counted(tasksInProgress_);
    co_await std::move(task);
}

void Inject::onFirstSettings(const AppSettingsState &state) {
    if (firstSettingsSeen_)
        return;
    firstSettingsSeen_ = true;
    firstSettingsReaction_.cancel();
    const auto *loaded = std::get_if<AppSettingsLoaded>(&state);
    if (!loaded)
        return;
    const AppSettings &settings = loaded->settings;
    if (!settings.hprFolder().value.isEmpty())
        selectedFolder_->selectFolder(settings.hprFolder().value);
    if (!settings.userName().value.isEmpty() && !settings.password().value.isEmpty())
        start(signInAtStart(settings.userName().value, settings.password().value));
}

QCoro::Task<> Inject::signInAtStart(QString userName, QString password) {
    try {
        co_await client_.signInWithEmail(signInAddress(userName), password);
    } catch (...) {
        printLine(QStringLiteral("Could not sign in at startup"));
        authenticationBloc_->add(AuthenticationSignInFailed{signInFailureOf(std::current_exception()),
                                                            client_.waits().nextAutomaticSignIn()});
    }
    // Even after a failure: the tick signs in again only while the form holds
    // exactly the stored credentials.
    loginBloc_->add(LoginUsernameChanged{userName});
    loginBloc_->add(LoginPasswordChanged{password});
}

void Inject::onSettingsForStartup(const AppSettingsState &state) {
    const auto *loaded = std::get_if<AppSettingsLoaded>(&state);
    if (!loaded)
        return;
    if (!settingsLoaded_) {
        settingsLoaded_ = true;
        tellIfReady();
    }
    const bool on = loaded->settings.autoStart().value;
    // Switched on in this program just now, rather than found on at start or
    // carried along with a change of another setting.
    const bool switchedOn = on && lastAutoStart_ == false;
    lastAutoStart_ = on;
    try {
        if (on && !switchedOn && startupRegistration_->disabledByUser()) {
            // The user turned it off in the system's list: that choice holds,
            // and the setting follows it.
            printLine(QStringLiteral("auto start turned off by the user"));
            start(appSettingsCubit_->updateAutoStart(false));
        } else if (on) {
            printLine(QStringLiteral("enable auto start"));
            startupRegistration_->enable();
        } else {
            printLine(QStringLiteral("disable auto start"));
            startupRegistration_->disable();
        }
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}

void Inject::onLoginState(const LoginState &state) {
    const bool fresh = state.status() == FormSubmissionStatus::success &&
                       lastSeenFormStatus_ != FormSubmissionStatus::success;
    lastSeenFormStatus_ = state.status();
    if (state.isValid() && fresh)
        start(signInAfterSubmission(state.username().value(), state.password().value()));
}

QCoro::Task<> Inject::signInAfterSubmission(QString userName, QString password) {
    co_await appSettingsCubit_->updateUserName(userName);
    co_await appSettingsCubit_->updatePassword(password);
    std::optional<SignInFailure> failure;
    try {
        co_await client_.signInWithEmail(signInAddress(userName), password);
    } catch (...) {
        printLine(QStringLiteral("Submit Could not sign in "));
        failure = signInFailureOf(std::current_exception());
    }
    // The user signed in anew, maybe as another machine, maybe after the
    // maker mended the backend: files that wait after a refusal go at once.
    if (!failure)
        client_.waits().forgetUploadWaits();
    // Said in the form that was submitted, and beside the status icon.
    if (failure) {
        authenticationBloc_->add(AuthenticationSignInFailed{*failure, client_.waits().nextAutomaticSignIn()});
        loginBloc_->add(LoginSignInFailed{*failure});
    }
}

void Inject::onLogoutRequested() {
    // The form first, at once: the tick signs in only while the form holds the
    // stored password, so none can sign in while the stored one is forgotten.
    // The user name stays, so signing in again takes the password alone.
    loginBloc_->add(LoginPasswordForgotten{});
    start(appSettingsCubit_->updatePassword(QString()));
}

void Inject::onFolderSelected(const QString &path) {
    start(appSettingsCubit_->updateHprFolder(path));
    if (!path.isEmpty())
        start(fileStateCubit_->run(path));
    else
        fileStateCubit_->stop();
}

QCoro::Task<> Inject::runUploadTick() {
    co_await uploadTick_->run();
    if (!uploadTickRun_) {
        uploadTickRun_ = true;
        tellIfReady();
    }
}

void Inject::whenReady(std::function<void()> fn) {
    whenReady_.push_back(std::move(fn));
    tellIfReady();
}

void Inject::tellIfReady() {
    if (!settingsLoaded_ || !uploadTickRun_)
        return;
    const auto listeners = std::move(whenReady_);
    whenReady_.clear();
    for (const auto &fn : listeners)
        fn();
}

QCoro::Task<> Inject::clearOldUploads() {
    try {
        co_await fileStateCubit_->clearOldUploadedFiles();
    } catch (...) {
        printLine(QStringLiteral("Could not clear old uploads: ") + errorText(std::current_exception()));
    }
}

} // namespace vedurix
