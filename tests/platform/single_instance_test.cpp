#include "platform/single_instance.h"

#include "database/local/database.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "services/secret_protection/secret_protection.h"
#include "support/async.h"
#include "support/test_secret_sealer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace vedurix {
namespace {

// The program itself, started twice by one user: the second start hands over
// to the first and ends before it opens the database. On Linux each test gives
// the programs a home of their own with a watched folder, and only the first
// takes files in. Windows finds the user's folders through the shell, not
// through the environment, so there they run on the user's own (one test at a
// time, as the host's tests do).
class SecondStart : public ::testing::Test {
protected:
    SecondStart() {
#ifndef _WIN32
        QDir().mkpath(watched());
        QDir().mkpath(home.filePath("Documents"));
        test::TestSecretSealer sealer(home.filePath("keys"), "0123456789abcdef");
        SealerSecretProtection protection(sealer);
        AppDatabase database(home.filePath("Documents/vedurix_uploader_1.db"));
        SettingsRepository settings(database, protection);
        test::await(settings.updateSetting(HprFolder(watched())));
#endif
    }
    ~SecondStart() override {
        for (QProcess *process : {&first, &second})
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
    }
    QString watched() const { return home.filePath("hpr"); }
    void start(QProcess &process) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifndef _WIN32
        environment.insert("HOME", home.path());
        environment.insert("TMPDIR", home.filePath("tmp"));
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
            environment.remove(name);
        QDir().mkpath(home.filePath("tmp"));
#endif
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(VEDURIX_UPLOADER_PROGRAM), {});
        ASSERT_TRUE(process.waitForStarted(10000));
    }
    // What a program prints once it holds the lock and is under way: on Linux
    // it watches the folder, on Windows it has opened the user's database.
#ifdef _WIN32
    static constexpr const char *running = "vedurix_uploader_1.db";
#else
    static constexpr const char *running = "Compressing files from: ";
#endif
    // Everything the program printed so far.
    static QString said(QProcess &process, QString &kept) {
        kept += QString::fromUtf8(process.readAll());
        return kept;
    }

    QTemporaryDir home;
    QProcess first, second;
    QString firstOutput, secondOutput;
};

TEST_F(SecondStart, HandsOverToTheRunningProgramAndEndsBeforeTouchingAnything) {
    start(first);
    ASSERT_TRUE(test::waitUntil([&] { return said(first, firstOutput).contains(running); }, std::chrono::seconds(60)))
        << firstOutput.toStdString();

    start(second);
    ASSERT_TRUE(second.waitForFinished(30000)) << said(second, secondOutput).toStdString();
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    said(second, secondOutput);
    EXPECT_TRUE(secondOutput.contains("Vedurix uploader is running already")) << secondOutput.toStdString();
    EXPECT_FALSE(secondOutput.contains("vedurix_uploader_1.db")) << secondOutput.toStdString();
    EXPECT_FALSE(secondOutput.contains("Compressing files from")) << secondOutput.toStdString();
    EXPECT_TRUE(test::waitUntil([&] {
        return said(first, firstOutput).contains("Another start asked for the window");
    })) << firstOutput.toStdString();

#ifndef _WIN32
    // The first one still takes files in.
    QFile file(QDir(watched()).filePath("X.hpr"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><HarvestedProduction/>\n");
    file.close();
    EXPECT_TRUE(test::waitUntil([&] { return !QFile::exists(file.fileName()); }, std::chrono::seconds(60)))
        << said(first, firstOutput).toStdString();
#endif
}

// A program that was ended (a crash, the task manager) holds nothing: the
// next start runs.
TEST_F(SecondStart, RunsWhenTheProgramBeforeItWasEnded) {
    start(first);
    ASSERT_TRUE(test::waitUntil([&] { return said(first, firstOutput).contains(running); }, std::chrono::seconds(60)))
        << firstOutput.toStdString();
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));

    start(second);
    EXPECT_TRUE(test::waitUntil([&] { return said(second, secondOutput).contains(running); }, std::chrono::seconds(60)))
        << secondOutput.toStdString();
    EXPECT_FALSE(secondOutput.contains("running already")) << secondOutput.toStdString();
}

#ifndef _WIN32
// A program that died leaves its lock behind; the next start runs anyway.
TEST(SingleInstance, ALockLeftByAProgramThatEndedIsTakenOver) {
    QTemporaryDir folder;
    const QString name = QStringLiteral("vedurix-test-") + QString::number(QCoreApplication::applicationPid());
    QFile stale(folder.filePath(name + ".lock"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    // A process id that is not running, as a crashed program would leave it.
    stale.write("999999\nvedurix_uploader\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    stale.close();
    auto claimed = SingleInstance::claim(name, folder.path(), std::chrono::milliseconds(500));
    EXPECT_NE(claimed, nullptr);
}

// Sets environment variables for one test and puts them back after it.
class Environment {
public:
    void set(const char *name, const QByteArray &value) {
        keep(name);
        qputenv(name, value);
    }
    void unset(const char *name) {
        keep(name);
        qunsetenv(name);
    }
    ~Environment() {
        for (const auto &[name, value] : kept_)
            value ? qputenv(name.constData(), *value) : qunsetenv(name.constData());
    }

private:
    void keep(const char *name) {
        if (!kept_.contains(name))
            kept_.emplace(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    }
    std::map<QByteArray, std::optional<QByteArray>> kept_;
};

// Another account can make files in the shared temporary folder: a lock of
// this program's name there, made first, would stop every start. The lock
// lives where only the user may make files.
TEST(SingleInstance, TheLockIsInAFolderOfTheUsersOwnNeverTheSharedTemporaryOne) {
    QTemporaryDir shared, home;
    const QString runtime = home.filePath("run");
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString name = QStringLiteral("vedurix-test-") + QString::number(QCoreApplication::applicationPid());
    QLockFile planted(shared.filePath(name + ".lock"));
    ASSERT_TRUE(planted.tryLock(0));

    Environment environment;
    environment.set("TMPDIR", QFile::encodeName(shared.path()));
    environment.set("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
    const QFileDevice::Permissions onlyTheUser = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const struct {
        const char *name;
        std::optional<QString> runtimeFolder;
        QString lockFolder;
    } cases[] = {
        {"the session's runtime folder", runtime, runtime + "/vedurix-uploader"},
        {"no runtime folder", std::nullopt, home.filePath("cache/vedurix-uploader")},
        {"a runtime folder that is not absolute", QStringLiteral("run"), home.filePath("cache/vedurix-uploader")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.runtimeFolder)
            environment.set("XDG_RUNTIME_DIR", QFile::encodeName(*c.runtimeFolder));
        else
            environment.unset("XDG_RUNTIME_DIR");
        auto claimed = SingleInstance::claim(name, QString(), std::chrono::milliseconds(500));
        EXPECT_NE(claimed, nullptr);
        EXPECT_TRUE(QFile::exists(c.lockFolder + "/" + name + ".lock"));
        EXPECT_EQ(QFileInfo(c.lockFolder).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                  onlyTheUser);
        // Held, it keeps a second start out.
        EXPECT_EQ(SingleInstance::claim(name, QString(), std::chrono::milliseconds(300)), nullptr);
    }

    // A folder of the program's name that others may enter is closed first.
    environment.unset("XDG_RUNTIME_DIR");
    ASSERT_TRUE(QFile::setPermissions(home.filePath("cache/vedurix-uploader"),
                                      onlyTheUser | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    EXPECT_NE(SingleInstance::claim(name, QString(), std::chrono::milliseconds(500)), nullptr);
    EXPECT_EQ(QFileInfo(home.filePath("cache/vedurix-uploader")).permissions() &
                  ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
              onlyTheUser);
}
#endif

} // namespace
} // namespace vedurix
