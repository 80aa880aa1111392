#pragma once

#include "inject.h"

#include "common/fire_and_forget.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "database/remote/supabase_client.h"
#include "features/authentication/bloc/authentication_bloc.h"
#include "features/authentication/sign_in_address.h"
#include "features/hpr/application/file_state/file_state_cubit.h"
#include "features/hpr/application/select_folder/select_folder_cubit.h"
#include "features/hpr/application/upload_tick/upload_tick.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"
#include "features/login/bloc/login_bloc.h"
#include "features/settings/application/app_settings_cubit.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "support/test_secret_sealer.h"
#ifdef _WIN32
#include "platform/win32/windows_startup_registration.h"
#else
#include "platform/posix/xdg_startup_registration.h"
#endif
#include "platform/file_operations.h"
#include "services/secret_protection/secret_protection.h"
#include "support/async.h"
#include "support/console_capture.h"
#include "support/manual_clock.h"
#include "support/uncaught_errors.h"
#include "test_backend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace vedurix::test {

// The system's file operations, except that nothing in one folder can be
// deleted, as in a folder the user may read but not change.
class RefusingRemoval : public FileOperations {
public:
    explicit RefusingRemoval(QString folder) : folder_(QDir(folder).absolutePath() + QLatin1Char('/')) {}
    FileOperationResult copy(const std::string &from, const std::string &to) override {
        return FileOperations::system().copy(from, to);
    }
    FileOperationResult moveToFreeName(const std::string &from, const std::string &to) override {
        return FileOperations::system().moveToFreeName(from, to);
    }
    FileOperationResult remove(const std::string &path) override {
        if (QDir::cleanPath(QString::fromStdString(path)).startsWith(folder_))
            return FileOperationError{"Permission denied"};
        return FileOperations::system().remove(path);
    }

private:
    QString folder_;
};

// A composition root on temporary folders, its own database, session file and
// autostart folder, a manual clock and the in-process backend.
class InjectFixture : public ::testing::Test {
protected:
    static constexpr const char *userName = "maskin07";
    static constexpr const char *password = "hemligt lösen 7";

    // transferTimeout: how long, on the manual clock, a request may go without
    // progress before the client gives it up.
    explicit InjectFixture(std::chrono::milliseconds transferTimeout = std::chrono::seconds(60))
        : clock(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch())),
          sealer(home.filePath(QStringLiteral("keys")), "0123456789abcdef"), protection(sealer),
          client(backend.baseUrl(), backend.publishableKey(), clock, transferTimeout) {
        userId = backend.addUser(signInAddress(QString::fromLatin1(userName)).toStdString(),
                                 QString::fromUtf8(password).toStdString());
        QDir().mkpath(watched());
        QDir().mkpath(documents());
    }
    ~InjectFixture() override {
        if (inject) {
            inject->fileStateCubit().stop();
            idle();
            // A renewal the session timer started runs on its own; it ends
            // before the program it belongs to.
            EXPECT_TRUE(waitUntil([&] { return client.renewalsInProgress() == 0; }));
            inject.reset();
        }
    }

    QString documents() const { return home.filePath(QStringLiteral("Documents")); }
    QString databasePath() const { return documents() + QStringLiteral("/vedurix_uploader_1.db"); }
    QString watched() const { return home.filePath(QStringLiteral("hpr")); }
    QString logFolder() const { return home.filePath(QStringLiteral("AppData/logs")); }
    QString autostartFolder() const { return home.filePath(QStringLiteral(".config/autostart")); }
#ifdef _WIN32
    // On Windows the entry is the store installation's shortcut, which can
    // go to a folder of the test's own, unlike the user's registry values.
    QString autostartFile() const { return autostartFolder() + QStringLiteral("/Vedurix Uploader.lnk"); }
#else
    QString autostartFile() const { return autostartFolder() + QStringLiteral("/vedurix-uploader.desktop"); }
#endif

    // Settings as a user left them, written before the program starts.
    void storeSettings(std::initializer_list<std::pair<SettingType, QString>> values) {
        AppDatabase database(databasePath());
        SettingsRepository repository(database, protection);
        for (const auto &[type, text] : values) {
            switch (type) {
            case SettingType::hprFolder:
                await(repository.updateSetting(HprFolder(text)));
                break;
            case SettingType::userName:
                await(repository.updateSetting(UserName(text)));
                break;
            case SettingType::password:
                await(repository.updateSetting(Password(text)));
                break;
            case SettingType::autoSync: {
                AutoSync setting;
                setting.fromString(text);
                await(repository.updateSetting(setting));
                break;
            }
            case SettingType::autoStart: {
                AutoStart setting;
                setting.fromString(text);
                await(repository.updateSetting(setting));
                break;
            }
            default:
                FAIL() << "not used by these tests";
            }
        }
    }
    void storeCredentials() {
        storeSettings({{SettingType::userName, QString::fromLatin1(userName)},
                       {SettingType::password, QString::fromUtf8(password)}});
    }

    // What the program is built with in these tests: this fixture's backend,
    // folders, sealer and clock, and a startup registration in a folder of its own.
    InjectOptions programOptions() {
        InjectOptions options;
        options.client = &client;
        options.databasePath = databasePath();
        options.sessionFilePath = home.filePath(QStringLiteral("tmp/map.json"));
        options.secretProtection = &protection;
        options.clock = &clock;
        options.tileCacheFolder = home.filePath(QStringLiteral("cache/tiles"));
        options.errorLogFolder = logFolder();
        options.fileOperations = fileOperations.get();
#ifdef _WIN32
        // A store installation's path; the program is there, as a shortcut
        // to it needs (Wine makes none to a missing file).
        options.programPath = home.filePath(QStringLiteral("WindowsApps/Vedurix.Uploader_1.0.0.0_x64/vedurix_uploader.exe"));
        QDir().mkpath(QFileInfo(options.programPath).absolutePath());
        QFile(options.programPath).open(QIODevice::WriteOnly);
        options.startupRegistration = [this](StartupEntry entry) {
            QDir().mkpath(autostartFolder());
            return std::make_unique<WindowsStartupRegistration>(
                std::move(entry), "Vedurix.Uploader", QDir::toNativeSeparators(autostartFolder()).toStdWString());
        };
#else
        options.programPath = QStringLiteral("/opt/vedurix uploader/vedurix_uploader");
        options.startupRegistration = [this](StartupEntry entry) {
            return std::make_unique<XdgStartupRegistration>(std::move(entry), autostartFolder());
        };
#endif
        return options;
    }

    // Builds the composition root and lets its start-up reactions finish.
    void startProgram() {
        InjectOptions options = programOptions();
        inject = std::make_unique<Inject>(std::move(options));
        ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<AppSettingsLoaded>(settingsState()); }));
        idle();
    }
    // Waits until no reaction, tick, upload pass, settings load or file intake runs.
    void idle() {
        ASSERT_TRUE(waitUntilSettled([&] {
            return !client.recovering() && inject->tasksInProgress() == 0 &&
                   inject->appSettingsCubit().loadsInProgress() == 0 &&
                   inject->fileStateCubit().filesInProgress() == 0 && inject->loginBloc().submissionsInProgress() == 0;
        }));
    }
    // Runs the event loop until condition holds, moving the clock on whenever
    // the intake waits for a file to settle: nothing else moves it meanwhile.
    bool waitUntilSettled(const std::function<bool()> &condition) {
        return waitUntil([&] {
            if (condition())
                return true;
            FileStateCubit &intake = inject->fileStateCubit();
            if (intake.filesSettling() > 0)
                clock.advance(intake.timing().settling);
            return false;
        });
    }
    const AppSettingsState &settingsState() { return inject->appSettingsCubit().state(); }
    const AppSettings &settings() { return std::get<AppSettingsLoaded>(settingsState()).settings; }
    bool signedIn() { return client.supabaseClient().currentUser().has_value(); }
    int signInRequests() const { return backend.countRequests("POST", "/auth/v1/token"); }

    static QByteArray hprContent(int seed) {
        return "<?xml version=\"1.0\"?><HarvestedProduction><Stem>" + QByteArray::number(seed) +
               "</Stem></HarvestedProduction>\n";
    }
    static void writeFile(const QString &path, const QByteArray &content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // An unsynced row straight into the database.
    qint64 insertUnsynced(const QString &name) {
        const SyncedFileDto file = storedRecord(hprContent(int(qHash(name))), name, watched(), clock.now());
        EXPECT_TRUE(await(inject->database().syncedFileDao().insertFile(file)));
        const auto ids = await(inject->database().syncedFileDao().getUnsyncedFileIds());
        return ids.isEmpty() ? -1 : *std::max_element(ids.begin(), ids.end());
    }

    // First, so it outlasts everything that can report an escaped error.
    UncaughtErrors uncaughtErrors;
    QStringList &uncaught = uncaughtErrors.texts;
    QTemporaryDir home;
    TestBackend backend;
    ManualClock clock;
    test::TestSecretSealer sealer;
    SealerSecretProtection protection;
    VedurixDataBaseClient client;
    std::string userId;
    // What the intake deletes with; the system's when none. Outlives inject.
    std::unique_ptr<FileOperations> fileOperations;
    std::unique_ptr<Inject> inject;
};

} // namespace vedurix::test
