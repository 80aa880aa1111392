/*
 * Checks how the parts that Inject builds react to one another, at program start and afterwards,
 * on the fixture's temporary folders, in-process backend and manual clock. Settings a test needs
 * at start are stored first; then startProgram, or the test itself, builds the root. From there a
 * test drives a cubit, the login form or the clock, calls idle so that the reactions finish, and
 * then reads states, files, printed lines or the backend's request count. Timers are tested by
 * moving the clock to just before a deadline and then onto it.
 */
#include "inject/inject_fixture.h"
#include "support/folder_probe.h"

#include <QRegularExpression>

#include <sqlite3.h>

namespace vedurix::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

class InjectTest : public InjectFixture {};

TEST_F(InjectTest, TheStoredFolderIsSelectedAndTakenInAndTheStoredUserSignedIn) {
    // Written before the program exists, so the intake has to find a file that is already there,
    // not just notice a change in the folder.
    writeFile(watched() + QStringLiteral("/waiting.hpr"), hprContent(1));
    storeSettings({{SettingType::hprFolder, watched()}});
    storeCredentials();
    ConsoleCapture console;
    startProgram();

    EXPECT_EQ(inject->selectedFolder().state(), SelectFolderState(FolderSelected{watched()}));
    // The file leaves the folder once the intake has taken it in. That needs the clock to pass the
    // settling time, which waitUntilSettled sees to.
    ASSERT_TRUE(waitUntilSettled([&] { return !QFile::exists(watched() + QStringLiteral("/waiting.hpr")); }));
    idle();
    const auto *files = std::get_if<FileStateLoaded>(&inject->fileStateCubit().state());
    ASSERT_TRUE(files);
    EXPECT_EQ(files->files.size(), 1);

    EXPECT_TRUE(signedIn());
    // One request in all: filling the form from the settings is no submission and sends no second
    // one.
    EXPECT_EQ(signInRequests(), 1);
    const auto *authenticated = std::get_if<AuthenticationAuthenticated>(&inject->authenticationBloc().state());
    ASSERT_TRUE(authenticated);
    EXPECT_EQ(authenticated->user->name(), QString::fromLatin1(userName));
    // The form now holds the stored credentials, so later ticks may sign in again.
    EXPECT_EQ(inject->loginBloc().state().username().value(), QString::fromLatin1(userName));
    EXPECT_EQ(inject->loginBloc().state().password().value(), QString::fromUtf8(password));
    // The capture began before the start, so this covers what the start-up prints as well.
    for (const QString &line : console.lines())
        EXPECT_FALSE(line.contains(QString::fromUtf8(password))) << line.toStdString();
}

TEST_F(InjectTest, WithoutAStoredFolderNothingIsSelectedAndTheIntakeStaysStopped) {
    storeCredentials();
    ConsoleCapture console;
    startProgram();
    EXPECT_EQ(inject->selectedFolder().state(), SelectFolderState(SelectFolderInitial{}));
    EXPECT_EQ(inject->fileStateCubit().state(), FileStateState(FileStateInitial{}));
    EXPECT_FALSE(console.containsPrefix(QStringLiteral("Compressing files from: ")));
}

TEST_F(InjectTest, AStoredUserWithoutPasswordSignsNothingInAndLeavesTheFormAlone) {
    storeSettings({{SettingType::userName, QString::fromLatin1(userName)}});
    startProgram();
    EXPECT_EQ(signInRequests(), 0);
    EXPECT_FALSE(signedIn());
    // A pure field has been given no value, so the stored user name is not filled in by itself.
    EXPECT_TRUE(inject->loginBloc().state().username().isPure());
    EXPECT_TRUE(inject->loginBloc().state().password().isPure());
}

TEST_F(InjectTest, AFailedSignInAtStartIsPrintedAndTheFormStillGetsTheCredentials) {
    storeSettings({{SettingType::userName, QString::fromLatin1(userName)},
                   {SettingType::password, QStringLiteral("wrong")}});
    ConsoleCapture console;
    startProgram();
    EXPECT_TRUE(console.contains(QStringLiteral("Could not sign in at startup")));
    EXPECT_FALSE(signedIn());
    EXPECT_EQ(inject->loginBloc().state().password().value(), QStringLiteral("wrong"));
}

TEST_F(InjectTest, EachFolderSelectionIsStoredAndStartsOrStopsTheIntake) {
    startProgram();
    // Captured from after the start, so the counts below come from the selections alone.
    ConsoleCapture console;
    inject->selectedFolder().selectFolder(watched());
    idle();
    EXPECT_EQ(settings().hprFolder().value, watched());
    EXPECT_EQ(console.count(QStringLiteral("Compressing files from: ") + watched()), 1);

    inject->selectedFolder().selectFolder(watched());
    idle();
    EXPECT_EQ(console.count(QStringLiteral("Compressing files from: ") + watched()), 1)
        << "the same folder again starts nothing";

    // Proves that the intake runs, beyond the line it printed.
    writeFile(watched() + QStringLiteral("/first.hpr"), hprContent(1));
    ASSERT_TRUE(waitUntilSettled([&] { return !QFile::exists(watched() + QStringLiteral("/first.hpr")); }));
    idle();

    // An empty path clears the selection, and is stored as such.
    inject->selectedFolder().selectFolder(QString());
    idle();
    EXPECT_EQ(settings().hprFolder().value, QString());
    FolderProbe probe(watched());
    writeFile(watched() + QStringLiteral("/second.hpr"), hprContent(2));
    // A count of zero read straight after the write would prove little, as a watching intake might
    // not have noticed the file yet. The probe's marker has to pass first.
    ASSERT_TRUE(probe.passMarker());
    EXPECT_EQ(inject->fileStateCubit().filesInProgress(), 0) << "the intake still watches";
    idle();
    EXPECT_TRUE(QFile::exists(watched() + QStringLiteral("/second.hpr"))) << "the intake has stopped";
}

TEST_F(InjectTest, ASuccessfulSubmissionStoresTheCredentialsAndSignsInOncePerSubmission) {
    startProgram();
    ConsoleCapture console;
    LoginBloc &form = inject->loginBloc();
    form.add(LoginUsernameChanged{QString::fromLatin1(userName)});
    form.add(LoginPasswordChanged{QString::fromUtf8(password)});
    // Two submissions in a row: the second success follows the first one.
    form.add(LoginSubmitted{});
    form.add(LoginSubmitted{});
    // The log-in delay runs on the manual clock. idle moves that clock for settling files alone,
    // so without this step it would wait in vain for the submissions to end.
    clock.advance(AuthenticationRepository::logInDelay);
    idle();
    EXPECT_EQ(signInRequests(), 1);
    EXPECT_TRUE(signedIn());
    EXPECT_EQ(settings().userName().value, QString::fromLatin1(userName));
    EXPECT_EQ(settings().password().value, QString::fromUtf8(password));

    // An edit and a new submission pass through in progress and sign in again.
    form.add(LoginUsernameChanged{QString::fromLatin1(userName)});
    form.add(LoginSubmitted{});
    clock.advance(AuthenticationRepository::logInDelay);
    idle();
    // Counted over the whole test: one request from the double submission and one from this.
    EXPECT_EQ(signInRequests(), 2);

    form.add(LoginPasswordChanged{QStringLiteral("wrong")});
    form.add(LoginSubmitted{});
    clock.advance(AuthenticationRepository::logInDelay);
    idle();
    EXPECT_TRUE(console.contains(QStringLiteral("Submit Could not sign in ")));
    EXPECT_EQ(settings().password().value, QStringLiteral("wrong")) << "stored before the sign-in is tried";
    for (const QString &line : console.lines())
        EXPECT_FALSE(line.contains(QString::fromUtf8(password))) << line.toStdString();
}

// An installer keeps the build before until the new one is ready: its
// settings read from its database and its first upload tick run.
TEST_F(InjectTest, ReadyOnceTheSettingsAreLoadedAndTheFirstUploadTickHasRun) {
    int early = 0, late = 0;
    // Built here instead of by startProgram, so that the callback is in place before the event
    // loop first runs.
    inject = std::make_unique<Inject>(programOptions());
    inject->whenReady([&] { ++early; });
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<AppSettingsLoaded>(settingsState()); }));
    idle();
    // The settings are loaded, but the clock has not moved: no folder is stored, so idle had no
    // settling file to move it for.
    EXPECT_EQ(early, 0) << "no upload tick yet";
    clock.advance(Inject::uploadTickInterval - milliseconds(1));
    idle();
    EXPECT_EQ(early, 0);
    clock.advance(milliseconds(1));
    idle();
    EXPECT_EQ(early, 1);

    // Asked later, it is told at once; and told once only.
    inject->whenReady([&] { ++late; });
    // Checked before the event loop runs again, so the callback must be called within whenReady
    // itself.
    EXPECT_EQ(late, 1);
    clock.advance(Inject::uploadTickInterval);
    idle();
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 1);
}

TEST_F(InjectTest, NotReadyWhileTheDatabaseCannotBeOpened) {
    // A folder where the database file should be: the settings never load.
    QDir().mkpath(databasePath());
    int ready = 0;
    // startProgram cannot be used, since it fails unless the settings load.
    inject = std::make_unique<Inject>(programOptions());
    inject->whenReady([&] { ++ready; });
    // The interval passes three times, so readiness is not withheld for lack of time: upload ticks
    // without loaded settings do not count.
    for (int tick = 0; tick < 3; ++tick) {
        clock.advance(Inject::uploadTickInterval);
        idle();
    }
    EXPECT_FALSE(std::holds_alternative<AppSettingsLoaded>(settingsState()));
    EXPECT_EQ(ready, 0);
}

TEST_F(InjectTest, OldUploadsAreClearedThirtySecondsAfterStartThenHourlyFromStart) {
    startProgram();
    const qint64 id = insertUnsynced(QStringLiteral("old.hpr"));
    // Dated 15 days back, the new row becomes an old upload.
    await(inject->database().syncedFileDao().updateFile(clock.now().addDays(-15), id));
    // The row has to outlive the clearing, since the result is dereferenced afterwards too; just
    // its bytes go.
    auto hasBytes = [&] {
        return await(inject->database().syncedFileDao().getFileWithBytesById(id))->fileGzipBytes.has_value();
    };
    clock.advance(milliseconds(29'999));
    idle();
    EXPECT_TRUE(hasBytes());
    clock.advance(milliseconds(1));
    idle();
    EXPECT_FALSE(hasBytes()) << "cleared at 30 s";

    // From now on every clearing fails; each failure is printed and the next
    // one still comes, at whole hours from start.
    await(inject->database().write("synced_file", [](sqlite3 *db) {
        // With the table renamed, statements that name synced_file fail from here on.
        return sqlite3_exec(db, "ALTER TABLE synced_file RENAME TO moved_away", nullptr, nullptr, nullptr);
    }));
    ConsoleCapture console;
    const QString line = QStringLiteral("Could not clear old uploads: ");
    const struct {
        // Times are counted from the start and lines add up. Were the hour counted from the
        // clearing at 30 s, the next would come at 3630 s and the second step would find 0 lines,
        // not 1.
        milliseconds to;
        int lines;
    } steps[] = {{seconds(3599), 0}, {seconds(3600), 1}, {seconds(7199), 1}, {seconds(7200), 2}};
    // The clock already stands at 30 s, so the first step moves it 3599 - 30 = 3569 s and the
    // second 1 s.
    milliseconds at = seconds(30);
    for (const auto &step : steps) {
        clock.advance(step.to - at);
        at = step.to;
        idle();
        EXPECT_EQ(console.lines().filter(QRegularExpression(QStringLiteral("^") + line)).size(), step.lines)
            << step.to.count();
    }
    for (const QString &printed : console.lines().filter(QRegularExpression(QStringLiteral("^") + line)))
        EXPECT_GT(printed.size(), line.size()) << "the error's text follows";
}

TEST_F(InjectTest, TheAutostartEntryFollowsTheSettingAndIsRewrittenAfterEveryChange) {
    ConsoleCapture console;
    startProgram();
    ASSERT_TRUE(QFile::exists(autostartFile())) << "on by default";
    EXPECT_TRUE(console.contains(QStringLiteral("enable auto start")));
#ifndef _WIN32
    // On Windows the entry is a shortcut and not text, so its content is read on the other
    // platforms alone.
    QFile file(autostartFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Name=Vedurix Uploader\n")));
    // The path holds a space, so it must be quoted to stay one word; the argument stands outside
    // the quotes.
    EXPECT_TRUE(text.contains(QStringLiteral("Exec=\"/opt/vedurix uploader/vedurix_uploader\" startMinimized\n")))
        << text.toStdString();
#endif

    await(inject->appSettingsCubit().updateAutoStart(false));
    idle();
    EXPECT_FALSE(QFile::exists(autostartFile()));
    EXPECT_TRUE(console.contains(QStringLiteral("disable auto start")));

    await(inject->appSettingsCubit().updateAutoStart(true));
    idle();
    ASSERT_TRUE(QFile::exists(autostartFile()));

    // Any other change reloads the settings and writes the entry again.
    QFile::remove(autostartFile());
    // Auto start stays on here. With the file deleted first, its return shows a new write and not
    // a leftover.
    await(inject->appSettingsCubit().updateAutoSync(false));
    idle();
    EXPECT_TRUE(QFile::exists(autostartFile()));
}

#ifndef _WIN32
// The user turned the program off in the desktop's list of start-up programs:
// a start does not turn it on again, and the setting shows off. Switching it
// on in the program does turn it on.
TEST_F(InjectTest, AStartUpEntryTheUserTurnedOffStaysOff) {
    storeSettings({{SettingType::autoStart, QStringLiteral("true")}});
    QDir().mkpath(autostartFolder());
    // Same name, path, argument and folder as the program's own registration, so both work on one
    // entry.
    XdgStartupRegistration registration(StartupEntry{"Vedurix Uploader",
                                                     "/opt/vedurix uploader/vedurix_uploader",
                                                     {"startMinimized"}},
                                        autostartFolder());
    registration.enable();
    QFile file(autostartFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(file.readAll());
    file.close();
    text.replace(QStringLiteral("X-GNOME-Autostart-enabled=true"), QStringLiteral("X-GNOME-Autostart-enabled=false"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    // The replacement changes nothing if the key is not in the text, so this makes sure the entry
    // really is off before the program starts.
    ASSERT_TRUE(registration.disabledByUser());

    ConsoleCapture console;
    startProgram();
    // startProgram is content with loaded settings of any value; this waits for those in which the
    // stored "true" has become off.
    ASSERT_TRUE(waitUntil([&] {
        const auto *loaded = std::get_if<AppSettingsLoaded>(&settingsState());
        return loaded && !loaded->settings.autoStart().value;
    }));
    idle();
    EXPECT_FALSE(console.contains(QStringLiteral("enable auto start")));
    // Either outcome will do: the entry is gone, or it is there and still turned off.
    EXPECT_FALSE(QFile::exists(autostartFile()) && !registration.disabledByUser()) << "not turned on again";

    await(inject->appSettingsCubit().updateAutoStart(true));
    idle();
    ASSERT_TRUE(QFile::exists(autostartFile()));
    EXPECT_FALSE(registration.disabledByUser());
    EXPECT_TRUE(settings().autoStart().value);
}
#endif

} // namespace
} // namespace vedurix::test
