#include "../database/remote/remote_fixture.h"
#include "app_update.h"
#include "signing_key.h"
#include "update_outcome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vedurix {
namespace {

using test::await;

class AppUpdateTest : public test::RemoteFixture {
protected:
    void SetUp() override { initialize(); }

    InstallerEnvironment environment() {
        InstallerEnvironment env;
        env.updateFolder = updates.path() + QStringLiteral("/nested/updates");
        env.trustedKeys = {key.publicKey()};
        env.start = [this](const QString &program, const QStringList &arguments) {
            started.append(program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')));
            return startSucceeds;
        };
        return env;
    }
    AppUpdater updater() { return AppUpdater(connection(), QStringLiteral("vedurix-uploader"), environment()); }

    void publish(BuildNumber version, const QString &path, const QByteArray &installer, const QString &signature,
                 const QString &notes = {}) {
        backend.setRows("application_release",
                        QJsonArray{QJsonObject{{QStringLiteral("version"), double(version)},
                                               {QStringLiteral("download_url"), path},
                                               {QStringLiteral("release_notes"), notes},
                                               {QStringLiteral("signature"), signature},
                                               {QStringLiteral("application"),
                                                QJsonObject{{QStringLiteral("name"), "vedurix-uploader"}}}}});
        backend.putObject("software", path.toStdString(), installer.toStdString(), "maker");
    }
    void publishSigned(BuildNumber version, const QString &path, const QByteArray &installer) {
        publish(version, path, installer, key.sign(test::SigningKey::messageFor(installer, version)));
    }

    struct Checked {
        AppUpdateState state;
        std::vector<AppUpdateState> stages;
    };
    Checked check(std::optional<BuildNumber> build) {
        Checked result;
        AppUpdater runner = updater();
        result.state = await(runner.check(build, [&](const AppUpdateState &s) { result.stages.push_back(s); }));
        return result;
    }
    int downloads() const { return backend.countRequests("GET", "/storage/v1/object/software/"); }
    QStringList savedFiles() const {
        return QDir(updates.path() + QStringLiteral("/nested/updates")).entryList(QDir::Files);
    }

    QTemporaryDir updates;
    test::SigningKey key;
    QStringList started;
    bool startSucceeds = true;
    const QByteArray installer = QByteArray("MZ\x90\x00 installer ", 14) + QByteArray(200'000, '\x5a');
};

TEST_F(AppUpdateTest, ASignedNewerReleaseIsDownloadedVerifiedAndSaved) {
    publishSigned(42, QStringLiteral("installers/2025/setup-42.exe"), installer);
    const Checked result = check(41);

    ASSERT_EQ(result.state.stage, AppUpdateStage::ready);
    const QString expectedPath =
        QDir::toNativeSeparators(QDir(updates.path() + QStringLiteral("/nested/updates")).filePath("setup-42.exe"));
    EXPECT_EQ(result.state.installerPath, expectedPath);
    ASSERT_TRUE(result.state.release);
    EXPECT_EQ(result.state.release->version, 42);
    ASSERT_EQ(result.stages.size(), 1u);
    EXPECT_EQ(result.stages[0], (AppUpdateState{AppUpdateStage::downloading, result.state.release, std::nullopt}));

    QFile saved(expectedPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), installer);
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("setup-42.exe")}); // no ".part" left behind
    const auto requests = backend.requests();
    EXPECT_EQ(requests.back().path, "/storage/v1/object/software/installers/2025/setup-42.exe");
    EXPECT_EQ(requests.back().header("apikey"), backend.publishableKey().toStdString());
}

TEST_F(AppUpdateTest, NothingIsDownloadedWithoutANewerSignedReleaseAndAKnownBuild) {
    publish(42, QStringLiteral("setup-42.exe"), installer, QString());
    EXPECT_EQ(check(41).state, AppUpdateState{});
    publishSigned(42, QStringLiteral("setup-42.exe"), installer);
    EXPECT_EQ(check(42).state, AppUpdateState{});
    EXPECT_EQ(check(43).state, AppUpdateState{});
    const Checked unknownBuild = check(std::nullopt);
    EXPECT_EQ(unknownBuild.state, AppUpdateState{});
    EXPECT_TRUE(unknownBuild.stages.empty());
    backend.setRows("application_release", QJsonArray{});
    EXPECT_EQ(check(1).state, AppUpdateState{});
    EXPECT_EQ(downloads(), 0);
    EXPECT_TRUE(savedFiles().isEmpty());
}

// A release that was installed here and did not start is not fetched again;
// the next one is.
TEST_F(AppUpdateTest, AReleaseRememberedAsFailedIsNotOfferedAgainButANewerOneIs) {
    QDir().mkpath(environment().folder());
    {
        QFile note(QDir(environment().folder()).filePath(QString::fromLatin1(failedUpdateFileName)));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write("42\r\nstart\r\nthe new build ended before it was ready\r\n");
    }
    ASSERT_TRUE(takeFailedUpdate(environment()).has_value());

    publishSigned(42, QStringLiteral("setup-42.exe"), installer);
    const Checked failed = check(41);
    EXPECT_EQ(failed.state, AppUpdateState{});
    EXPECT_TRUE(failed.stages.empty());
    EXPECT_EQ(downloads(), 0);

    publishSigned(43, QStringLiteral("setup-43.exe"), installer);
    const Checked newer = check(41);
    EXPECT_EQ(newer.state.stage, AppUpdateStage::ready);
    EXPECT_EQ(newer.state.release->version, 43);
}

TEST(FailedUpdate, TheInstallersNoteIsReadAsItWritesIt) {
    const struct {
        const char *text;
        std::optional<FailedUpdate> expected;
    } cases[] = {
        {"26101102\r\ninstall\r\nthe program's files could not be written\r\n",
         FailedUpdate{26101102, FailedUpdate::Stage::install,
                      QStringLiteral("the program's files could not be written")}},
        {"26101102\nstart\n", FailedUpdate{26101102, FailedUpdate::Stage::start, QString()}},
        {" 7 \r\n start \r\n", FailedUpdate{7, FailedUpdate::Stage::start, QString()}},
        {"26101102\r\n", std::nullopt},
        {"26101102\r\nupdate\r\nreason\r\n", std::nullopt},
        {"build\r\ninstall\r\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parseFailedUpdate(c.text), c.expected) << c.text;
    EXPECT_EQ(failedUpdateMessage({42, FailedUpdate::Stage::install, QStringLiteral("disk full")}),
              QStringLiteral("The update to build 42 could not be installed; the build before it runs on (disk full)"));
    EXPECT_TRUE(
        failedUpdateMessage({43, FailedUpdate::Stage::start, {}}).startsWith(QStringLiteral("Build 43 did not")));
}

TEST_F(AppUpdateTest, TheNoteIsTakenOnceAndOnlyABuildThatDidNotStartIsRemembered) {
    const InstallerEnvironment env = environment();
    QDir().mkpath(env.folder());
    const QString notePath = QDir(env.folder()).filePath(QString::fromLatin1(failedUpdateFileName));
    auto leave = [&](const QByteArray &text) {
        QFile note(notePath);
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(text);
    };
    EXPECT_EQ(takeFailedUpdate(env), std::nullopt);

    leave("42\r\ninstall\r\nfull disk\r\n");
    EXPECT_EQ(takeFailedUpdate(env), (FailedUpdate{42, FailedUpdate::Stage::install, QStringLiteral("full disk")}));
    EXPECT_FALSE(QFile::exists(notePath));
    EXPECT_EQ(takeFailedUpdate(env), std::nullopt);
    EXPECT_TRUE(failedBuilds(env).isEmpty()) << "a failed install may be tried again";

    leave("43\r\nstart\r\n");
    EXPECT_EQ(takeFailedUpdate(env)->build, 43);
    leave("44\r\nstart\r\n");
    EXPECT_EQ(takeFailedUpdate(env)->build, 44);
    leave("43\r\nstart\r\n");
    EXPECT_EQ(takeFailedUpdate(env)->build, 43);
    EXPECT_EQ(failedBuilds(env), (QList<BuildNumber>{43, 44}));

    // A note that is not one is taken away all the same, and remembers nothing.
    leave("garbage");
    EXPECT_EQ(takeFailedUpdate(env), std::nullopt);
    EXPECT_FALSE(QFile::exists(notePath));
    EXPECT_EQ(failedBuilds(env), (QList<BuildNumber>{43, 44}));
}

TEST(ReadyMarker, HoldsTheBuildNumber) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ready"));
    ASSERT_TRUE(writeReadyMarker(path, 26101102));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("26101102\r\n"));
    EXPECT_FALSE(writeReadyMarker(dir.filePath(QStringLiteral("missing/ready")), 1));
}

TEST_F(AppUpdateTest, ADownloadThatDoesNotVerifyIsNotSaved) {
    test::SigningKey stranger;
    publish(42, QStringLiteral("setup-42.exe"), installer,
            stranger.sign(test::SigningKey::messageFor(installer, 42)));
    const Checked foreign = check(41);
    EXPECT_EQ(foreign.state, AppUpdateState{});
    EXPECT_EQ(foreign.stages.size(), 1u);
    EXPECT_EQ(downloads(), 1);

    // Signed for another build number than the row claims.
    publish(42, QStringLiteral("setup-42.exe"), installer, key.sign(test::SigningKey::messageFor(installer, 43)));
    EXPECT_EQ(check(41).state, AppUpdateState{});
    // The stored object differs from what was signed.
    publishSigned(42, QStringLiteral("setup-42.exe"), installer);
    backend.putObject("software", "setup-42.exe", (installer + "!").toStdString(), "maker");
    EXPECT_EQ(check(41).state, AppUpdateState{});
    EXPECT_TRUE(savedFiles().isEmpty());
}

TEST_F(AppUpdateTest, FailedOrEmptyDownloadsAndPathsWithoutAFileNameEndIdle) {
    publishSigned(42, QStringLiteral("installers/"), installer);
    EXPECT_EQ(check(41).state, AppUpdateState{});
    publishSigned(42, QStringLiteral("setup-42.exe"), QByteArray());
    EXPECT_EQ(check(41).state, AppUpdateState{});
    publishSigned(42, QStringLiteral("setup-42.exe"), installer);
    backend.failNext("/storage/v1/object/software/", test::Fault{test::Fault::Kind::status, 500});
    EXPECT_EQ(check(41).state, AppUpdateState{});
    backend.failNext("/storage/v1/object/software/", test::Fault{test::Fault::Kind::drop});
    EXPECT_EQ(check(41).state, AppUpdateState{});
    EXPECT_TRUE(savedFiles().isEmpty());
    EXPECT_EQ(check(41).state.stage, AppUpdateStage::ready);
}

TEST_F(AppUpdateTest, ALaterCheckReplacesTheInstallerSavedEarlier) {
    publishSigned(42, QStringLiteral("setup.exe"), installer);
    ASSERT_EQ(check(41).state.stage, AppUpdateStage::ready);
    const QByteArray newer = installer + "v43";
    publishSigned(43, QStringLiteral("setup.exe"), newer);
    const AppUpdateState state = check(41).state;
    ASSERT_EQ(state.stage, AppUpdateStage::ready);
    QFile saved(*state.installerPath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), newer);
}

TEST_F(AppUpdateTest, InstallStartsTheVerifiedInstallerSilently) {
    publishSigned(42, QStringLiteral("setup-42.exe"), installer);
    const AppUpdateState state = check(41).state;
    ASSERT_EQ(state.stage, AppUpdateStage::ready);
    AppUpdater runner = updater();
    EXPECT_TRUE(await(runner.install(state)));
    EXPECT_EQ(started, QStringList{*state.installerPath + QStringLiteral(" /VERYSILENT /SUPPRESSMSGBOXES /NORESTART")});

    startSucceeds = false;
    EXPECT_FALSE(await(runner.install(state)));
}

TEST_F(AppUpdateTest, AnInstallerReplacedOnDiskIsNotStarted) {
    publishSigned(42, QStringLiteral("setup-42.exe"), installer);
    const AppUpdateState state = check(41).state;
    ASSERT_EQ(state.stage, AppUpdateStage::ready);
    {
        QFile swapped(*state.installerPath);
        ASSERT_TRUE(swapped.open(QIODevice::WriteOnly | QIODevice::Truncate));
        swapped.write(QByteArray(installer).replace("installer", "malware!!"));
    }
    AppUpdater runner = updater();
    EXPECT_FALSE(await(runner.install(state)));
    ASSERT_TRUE(QFile::remove(*state.installerPath));
    EXPECT_FALSE(await(runner.install(state)));
    EXPECT_FALSE(await(runner.install(AppUpdateState{})));
    AppUpdateState withoutRelease = state;
    withoutRelease.release.reset();
    EXPECT_FALSE(await(runner.install(withoutRelease)));
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(AppUpdateTest, OnlyProgramsEndingInExeAreSavedOrStarted) {
    // A signed installer saved under another name would be run by whatever
    // the name's ending calls for: a ".cmd" by the command interpreter.
    for (const char *path : {"installers/setup-42.cmd", "installers/setup-42.bat", "installers/setup-42.exe.lnk",
                             "installers/setup-42", "installers/.exe"}) {
        SCOPED_TRACE(path);
        publishSigned(42, QString::fromLatin1(path), installer);
        EXPECT_EQ(check(41).state, AppUpdateState{});
    }
    EXPECT_TRUE(savedFiles().isEmpty());
    EXPECT_EQ(await(saveInstaller(QStringLiteral("setup.cmd"), installer, environment())), std::nullopt);

    // One put there by other means, signature and all, is not started either.
    const auto saved = await(saveInstaller(QStringLiteral("setup-42.EXE"), installer, environment()));
    ASSERT_TRUE(saved);
    const QString script = QFileInfo(*saved).dir().filePath(QStringLiteral("setup-42.cmd"));
    ASSERT_TRUE(QFile::copy(*saved, script));
    publishSigned(42, QStringLiteral("setup-42.cmd"), installer);
    AppUpdater runner = updater();
    AppUpdateState state{AppUpdateStage::ready, await(AppReleaseDao(connection(), "vedurix-uploader").latest()),
                         script};
    ASSERT_TRUE(state.release);
    EXPECT_FALSE(await(runner.install(state)));
    EXPECT_FALSE(await(launchInstaller(script, environment())));
    EXPECT_TRUE(started.isEmpty());
    state.installerPath = *saved;
    EXPECT_TRUE(await(runner.install(state))) << "the same bytes under an .exe name";
}

#ifdef _WIN32
// Between the check and the start, another program of the same user tries to
// put its own bytes in the installer's place: the held file refuses it, so
// what starts is what was verified.
TEST_F(AppUpdateTest, AnInstallerCannotBeSwappedBetweenItsCheckAndItsStart) {
    publishSigned(42, QStringLiteral("setup-42.exe"), installer);
    const AppUpdateState state = check(41).state;
    ASSERT_EQ(state.stage, AppUpdateStage::ready);
    const QString path = *state.installerPath;
    QStringList swaps;
    InstallerEnvironment swapping = environment();
    swapping.start = [&](const QString &program, const QStringList &) {
        QFile overwrite(program);
        swaps << (overwrite.open(QIODevice::WriteOnly | QIODevice::Truncate) ? "overwritten" : "not overwritten");
        swaps << (QFile::remove(program) ? "deleted" : "not deleted");
        swaps << (QFile::rename(program, program + ".old") ? "renamed" : "not renamed");
        return true;
    };
    AppUpdater runner(connection(), QStringLiteral("vedurix-uploader"), swapping);
    EXPECT_TRUE(await(runner.install(state)));
    EXPECT_EQ(swaps, (QStringList{"not overwritten", "not deleted", "not renamed"}));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), installer);
    saved.close();
    // Let go once started: the folder is the program's own again.
    EXPECT_TRUE(QFile::rename(path, path + ".old"));
}

// The held file does not stand in the way of starting the program from it.
TEST_F(AppUpdateTest, ARealProgramStartsFromTheHeldInstaller) {
    wchar_t system[MAX_PATH] = {};
    ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
    QFile program(QString::fromWCharArray(system) + QStringLiteral("\\hostname.exe"));
    ASSERT_TRUE(program.open(QIODevice::ReadOnly));
    const QByteArray bytes = program.readAll();
    publishSigned(42, QStringLiteral("hostname.exe"), bytes);
    const AppUpdateState state = check(41).state;
    ASSERT_EQ(state.stage, AppUpdateStage::ready);
    InstallerEnvironment real = environment();
    real.start = nullptr; // the program's own starter
    AppUpdater runner(connection(), QStringLiteral("vedurix-uploader"), real);
    EXPECT_TRUE(await(runner.install(state)));
}
#endif

TEST_F(AppUpdateTest, OnlyPlainFileNamesAreSaved) {
    for (const char *name : {"", ".", "..", "a/b.exe", "..\\b.exe", "c:b.exe", "/abs.exe"})
        EXPECT_EQ(await(saveInstaller(QString::fromLatin1(name), "bytes", environment())), std::nullopt) << name;
    EXPECT_TRUE(savedFiles().isEmpty());
    const auto path = await(saveInstaller(QStringLiteral("ok.exe"), "bytes", environment()));
    ASSERT_TRUE(path);
    EXPECT_EQ(savedFiles(), QStringList{QStringLiteral("ok.exe")});
    // A leftover ".part" of an interrupted write is simply overwritten.
    QFile part(*path + QStringLiteral(".part"));
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write("half a file that is longer than the new one");
    part.close();
    ASSERT_TRUE(await(saveInstaller(QStringLiteral("ok.exe"), "new", environment())));
    QFile saved(*path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("new"));
    EXPECT_FALSE(QFile::exists(*path + QStringLiteral(".part")));
}

TEST_F(AppUpdateTest, AnUpdateFolderThatCannotBeMadeSavesNothing) {
    QFile blocker(updates.filePath(QStringLiteral("nested")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder would go
    blocker.close();
    EXPECT_EQ(await(saveInstaller(QStringLiteral("ok.exe"), "bytes", environment())), std::nullopt);
    publishSigned(42, QStringLiteral("setup-42.exe"), installer);
    EXPECT_EQ(check(41).state, AppUpdateState{});
}

#ifndef _WIN32
// The program's own starter, not the test's: a script that writes down what it
// was given, kept in a folder whose name is not ASCII (a user's own folder).
TEST(LaunchInstaller, StartsTheSavedInstallerForRealWithTheSilentSwitches) {
    QTemporaryDir dir;
    InstallerEnvironment environment;
    environment.updateFolder = dir.filePath(QStringLiteral("Björn/uppdateringar"));
    const QString ran = dir.filePath(QStringLiteral("ran.txt"));
    const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(ran) + ".part'\nmv '" +
                              QFile::encodeName(ran) + ".part' '" + QFile::encodeName(ran) + "'\n";
    // The name ends in ".exe" as every installer's must; the script runs all the same.
    const auto path = await(saveInstaller(QStringLiteral("setup-åäö.exe"), script, environment));
    ASSERT_TRUE(path);

    EXPECT_TRUE(await(launchInstaller(*path, environment)));
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(ran); }));
    QFile out(ran);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), QByteArray("/VERYSILENT\n/SUPPRESSMSGBOXES\n/NORESTART\n"));
    EXPECT_FALSE(await(launchInstaller(dir.filePath(QStringLiteral("missing.exe")), environment)));
}
#endif

TEST(AppUpdateFileName, IsTheLastPieceOfThePath) {
    EXPECT_EQ(AppUpdater::fileNameOf(QStringLiteral("installers/2025/setup-42.exe")), QStringLiteral("setup-42.exe"));
    EXPECT_EQ(AppUpdater::fileNameOf(QStringLiteral("setup.exe")), QStringLiteral("setup.exe"));
    EXPECT_EQ(AppUpdater::fileNameOf(QStringLiteral("installers/")), QString());
}

} // namespace
} // namespace vedurix
