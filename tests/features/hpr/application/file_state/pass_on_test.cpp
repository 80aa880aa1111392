/*
 * Runs the intake of a watched folder against real files and checks that a file is copied to a
 * hand-off folder and its original removed, or kept when that fails. The fixture builds database,
 * settings and cubit inside a temporary directory and drives time by hand. A typical test sets the
 * hand-off folder, writes files, starts a run, moves the clock on, and then compares the disk, the
 * captured console and the cubit's state. Where a copy must fail or the original must change
 * midway, the test hands its own FileOperations to a second cubit on the same database and clock.
 */
#include "features/hpr/application/file_state/file_state_cubit.h"

#include "database/local/database.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "platform/file_operations.h"
#include "services/secret_protection/secret_protection.h"
#include "support/async.h"
#include "support/console_capture.h"
#include "support/held_writer.h"
#include "support/manual_clock.h"
#include "support/test_secret_sealer.h"
#include "support/uncaught_errors.h"

#include "common/fire_and_forget.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vedurix {
namespace {
using namespace std::chrono_literals;
using test::await;
using test::waitUntil;

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failure ends this
// helper only; the calling test runs on. The default mode truncates, so growing a file needs
// Append. The content is flushed when file goes out of scope.
void writeFile(const QString &path, const QByteArray &content, QIODevice::OpenMode mode = QIODevice::WriteOnly) {
    QFile file(path);
    ASSERT_TRUE(file.open(mode)) << path.toStdString();
    file.write(content);
}

// A file that can't be opened reads as empty, so comparing with non-empty content also proves that
// the file exists.
QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Members are built in the order declared and destroyed in reverse. The cubit therefore has to
// stay below the database, settings, clock and timing it is constructed from.
class PassOnTest : public ::testing::Test {
protected:
    // The hand-off folder exists on disk even in tests that point the setting elsewhere, which
    // lets them check that nothing landed in it.
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(watched));
        ASSERT_TRUE(QDir().mkpath(handoff));
    }
    // The order matters: stop first, let work already under way finish, then look at the errors.
    // Checked earlier, an error raised by a late finisher would be missed.
    void TearDown() override {
        cubit.stop();
        waitUntil([&] { return cubit.filesInProgress() == 0; });
        EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join('\n').toStdString();
    }

    // Waits for the update to complete, so a run started on the next line doesn't race with it.
    void setHandoff(const QString &folder) { await(settings.updateSetting(ForwardFolder(folder))); }
    QString inWatched(const QString &name) const { return watched + QLatin1Char('/') + name; }
    QString inHandoff(const QString &name) const { return handoff + QLatin1Char('/') + name; }
    // The hand-off path as the program writes it: with the system's separators.
    QString handedOff(const QString &name) const { return QDir::toNativeSeparators(inHandoff(name)); }
    // Gives 0 both before the list is loaded and for an empty list. Waiting for 1 thus also waits
    // for loading; expecting 0 doesn't prove that loading is done.
    int storedFiles() const {
        const auto *loaded = std::get_if<FileStateLoaded>(&cubit.state());
        return loaded ? int(loaded->files.size()) : 0;
    }
    // For results that depend on timers: the manual clock has to be moved while waiting. Tests
    // that must control the time themselves use waitUntil and clock.advance instead.
    bool waitSettling(const std::function<bool()> &condition) {
        return test::waitAdvancing(clock, timing.settling, condition);
    }
    // Lets a non-HPR file's size polling take its next step.
    void advanceWhenPolling(std::chrono::milliseconds by) {
        // The timer must be pending before the clock moves. Time advanced too early would wake
        // nothing, and the poll set up afterwards would still have its whole interval ahead.
        ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
        clock.advance(by);
    }

    // First, so it outlasts everything that can report an escaped error.
    test::UncaughtErrors uncaughtErrors;
    // Refers into the member above, so it also shows errors added later and must stay declared
    // after it.
    QStringList &uncaught = uncaughtErrors.texts;
    // Deletes the folder and its content when destroyed. Being declared before the database, it
    // goes after it, when the database file is no longer in use.
    QTemporaryDir root;
    QString watched = root.filePath(QStringLiteral("watched"));
    QString handoff = root.filePath(QStringLiteral("handoff"));
    AppDatabase database{root.filePath(QStringLiteral("db.sqlite"))};
    test::TestSecretSealer sealer{root.filePath(QStringLiteral("keys")), "0123456789abcdef"};
    SealerSecretProtection protection{sealer};
    SettingsRepository settings{database, protection};
    test::ManualClock clock;
    // No rescans: their timer would keep the clock moving under every wait.
    const IntakeTiming timing{2s, 60s, 0s};
    FileStateCubit cubit{database, settings, clock, timing};
    test::ConsoleCapture console;
};

TEST_F(PassOnTest, AnHprFileIsStoredThenPassedOnAndRemoved) {
    setHandoff(handoff);
    writeFile(inWatched("A.hpr"), "<HarvestedProduction/>");
    await(cubit.run(watched));
    // Both halves are needed. The file can be gone while its handling is still finishing, and
    // nothing is in progress before the handling has begun.
    ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched("A.hpr")) && cubit.filesInProgress() == 0; }));
    EXPECT_EQ(storedFiles(), 1);
    EXPECT_EQ(readFile(inHandoff("A.hpr")), QByteArray("<HarvestedProduction/>"));
    // The two paths are spelled differently on Windows: the watched one is printed as it was
    // passed in, the hand-off one with native separators.
    EXPECT_TRUE(console.contains("Forwarded " + inWatched("A.hpr") + " to " + handedOff("A.hpr")));
    EXPECT_TRUE(console.contains("Deleting file: " + inWatched("A.hpr")));
    EXPECT_EQ(cubit.lastForwardError(), std::nullopt);
}

// Files other than HPR are judged by their size: two equal readings 2 seconds apart let them go,
// and they are not added to the stored list.
TEST_F(PassOnTest, OtherFilesArePassedOnOnceTheyStopGrowing) {
    setHandoff(handoff);
    writeFile(inWatched("report.pdf"), "first part");
    await(cubit.run(watched));
    // One step is enough here, since nothing writes to the file and the second reading equals the
    // first.
    advanceWhenPolling(2s);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(inWatched("report.pdf")); }));
    EXPECT_EQ(readFile(inHandoff("report.pdf")), QByteArray("first part"));
    EXPECT_EQ(storedFiles(), 0) << "only HPR files are stored";

    // One that keeps growing is left in place after 30 seconds. It grows every
    // second, so every two readings of its size 2 seconds apart differ, for the
    // handling of its first event and for those of the events that follow.
    writeFile(inWatched("log.txt"), "a");
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
    // The check stands before the advance, so in round 30 it covers the first 29 seconds. The
    // message may appear from the thirtieth advance on, which is what the wait after the loop
    // looks for.
    for (int second = 1; second <= 30; ++second) {
        EXPECT_FALSE(console.containsPrefix("Still being written")) << "gave up early, at " << second << " s";
        clock.advance(1s);
        // Append is essential: the default mode would truncate the file to one byte again, and its
        // size would look settled.
        writeFile(inWatched("log.txt"), "a", QIODevice::Append);
        // Gives file events and the handling woken by the clock a moment of real time before the
        // next second.
        test::processEventsFor(5ms);
    }
    ASSERT_TRUE(waitUntil([&] { return console.contains("Still being written, leaving it for now: " + inWatched("log.txt")); }));
    EXPECT_TRUE(QFile::exists(inWatched("log.txt")));
    EXPECT_FALSE(QFile::exists(inHandoff("log.txt")));
    // The copy is made under this temporary name, so its absence shows that no half-made copy
    // stayed behind.
    EXPECT_FALSE(QFile::exists(inHandoff("log.txt.part")));

    // Once it stops growing, the handling of a later event passes it on.
    writeFile(inWatched("log.txt"), "done", QIODevice::Append);
    // More than one handling may have been started by the appends, each with its own timer, so the
    // clock is moved until the file is gone. If no timer turns up within 2 seconds the loop ends,
    // and the assertion below decides.
    while (QFile::exists(inWatched("log.txt")) && waitUntil([&] { return clock.pendingTimers() > 0; }, 2s)) {
        clock.advance(2s);
        test::processEventsFor(5ms);
    }
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(inWatched("log.txt")); }));
    // One byte from the first write and 30 from the loop give 31, followed by the final text.
    EXPECT_EQ(readFile(inHandoff("log.txt")), QByteArray(31, 'a') + "done");
}

TEST_F(PassOnTest, WithoutAHandoffFolderNothingIsCopiedAndTheLastFailureStays) {
    setHandoff(root.filePath("missing"));
    EXPECT_FALSE(await(cubit.forwardCopy(inWatched("x.txt"))));
    const auto failure = cubit.lastForwardError();
    ASSERT_TRUE(failure);

    // A setting of blanks counts as no folder. Having nothing to forward is then a success, but it
    // doesn't clear the earlier failure, and passOn leaves the file where it is.
    setHandoff(QStringLiteral("   "));
    writeFile(inWatched("x.txt"), "stays");
    EXPECT_TRUE(await(cubit.forwardCopy(inWatched("x.txt"))));
    await(cubit.passOn(inWatched("x.txt")));
    EXPECT_EQ(readFile(inWatched("x.txt")), QByteArray("stays"));
    // Passing on a text file would otherwise begin by polling its size, which needs a timer.
    EXPECT_EQ(clock.pendingTimers(), 0) << "not even waited on";
    EXPECT_EQ(cubit.lastForwardError(), failure);
    EXPECT_TRUE(QDir(handoff).isEmpty());
}

TEST_F(PassOnTest, AMissingHandoffFolderKeepsTheFileUntilAForwardSucceeds) {
    const QString missing = root.filePath("unplugged");
    setHandoff(missing);
    writeFile(inWatched("B.hpr"), "<HarvestedProduction>b</HarvestedProduction>");
    await(cubit.run(watched));
    // Storing and forwarding are separate results: the file is stored once even though its
    // forwarding fails, and the original stays for another attempt.
    ASSERT_TRUE(waitSettling([&] { return storedFiles() == 1 && cubit.filesInProgress() == 0; }));
    const QString expected = "The folder " + missing + " does not exist.";
    EXPECT_EQ(cubit.lastForwardError(), expected);
    EXPECT_TRUE(console.contains("Could not forward " + inWatched("B.hpr") + ": " + expected));
    EXPECT_TRUE(QFile::exists(inWatched("B.hpr")));

    // The next run finds it stored already and tries the forwarding again.
    console.clear();
    await(cubit.run(watched));
    // The first run printed the same message, so this wait proves a new attempt only because the
    // console was cleared before it.
    ASSERT_TRUE(waitSettling([&] { return console.contains("Could not forward " + inWatched("B.hpr") + ": " + expected); }));
    EXPECT_TRUE(console.contains("File already exists: B.hpr"));
    // The message can appear before the handling is over. Waiting here keeps the second run's work
    // from overlapping with the third.
    ASSERT_TRUE(waitSettling([&] { return cubit.filesInProgress() == 0; }));
    EXPECT_TRUE(QFile::exists(inWatched("B.hpr")));

    ASSERT_TRUE(QDir().mkpath(missing));
    await(cubit.run(watched));
    ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched("B.hpr")) && cubit.filesInProgress() == 0; }));
    EXPECT_TRUE(QFile::exists(missing + "/B.hpr"));
    // A successful forward resets the last error, unlike a forward skipped for want of a folder.
    EXPECT_EQ(cubit.lastForwardError(), std::nullopt);
    EXPECT_EQ(storedFiles(), 1);
}

TEST_F(PassOnTest, TheWatchedFolderIsRefusedAsHandoffFolder) {
    // The same folder spelled differently, so comparing the two settings as plain text would not
    // notice it.
    setHandoff(watched + "/./");
    writeFile(inWatched("C.hpr"), "<HarvestedProduction>c</HarvestedProduction>");
    await(cubit.run(watched));
    ASSERT_TRUE(waitSettling([&] { return storedFiles() == 1 && cubit.filesInProgress() == 0; }));
    EXPECT_EQ(cubit.lastForwardError(), QStringLiteral("The folder to forward to is the folder being watched."));
    EXPECT_TRUE(QFile::exists(inWatched("C.hpr")));
    // The refusal comes before any copying; a temporary file here would itself lie in the watched
    // folder.
    EXPECT_FALSE(QFile::exists(inWatched("C.hpr.part")));
}

TEST_F(PassOnTest, TwoEventsForOneFileHandItOffOnce) {
    setHandoff(handoff);
    await(cubit.run(watched));
    // The file must arrive after the folder's first listing, so that it is noticed through events.
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<FileStateLoaded>(cubit.state()); }));
    // Created by a move into the folder, then modified by a writer that writes
    // the same bytes once more (Windows reports a change only for a write).
    const QByteArray content = "<HarvestedProduction>d</HarvestedProduction>";
    writeFile(root.filePath("D.hpr"), content);
    // Both paths lie under the same temporary root, so the file appears under its watched name
    // with its full content at once.
    ASSERT_TRUE(QFile::rename(root.filePath("D.hpr"), inWatched("D.hpr")));
    {
        QFile again(inWatched("D.hpr"));
        // ReadWrite doesn't truncate. The size stays put and the bytes end up equal, so the second
        // event brings no new content.
        ASSERT_TRUE(again.open(QIODevice::ReadWrite));
        ASSERT_EQ(again.write(content), content.size());
    }
    // The test doesn't move the clock during this wait, so the first handling is still settling
    // when the second begins. That overlap is what the test is about.
    ASSERT_TRUE(waitUntil([&] { return console.contains("Handling file:2 " + inWatched("D.hpr")); }));
    EXPECT_TRUE(console.contains("Handling file:1 " + inWatched("D.hpr")));

    ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched("D.hpr")) && cubit.filesInProgress() == 0; }));
    // An exact count, because a second hand-off would leave the same files on disk. The next check
    // makes sure that the handling that came too late doesn't report the vanished original as a
    // failure.
    EXPECT_EQ(console.count("Forwarded " + inWatched("D.hpr") + " to " + handedOff("D.hpr")), 1);
    EXPECT_FALSE(console.containsPrefix("Could not forward "));
    EXPECT_EQ(cubit.lastForwardError(), std::nullopt);
    EXPECT_EQ(readFile(inHandoff("D.hpr")), QByteArray("<HarvestedProduction>d</HarvestedProduction>"));
    EXPECT_EQ(storedFiles(), 1);
}

TEST_F(PassOnTest, AnyFileItsWriterStillHoldsWaitsAndIsTriedAgain) {
    setHandoff(handoff);
    // A writer that paused: the size stays the same, but it has not let go.
    test::HeldWriter writer(inWatched("report.pdf"));
    ASSERT_TRUE(writer.isOpen());
    writer.write("first part");
    await(cubit.run(watched));
    advanceWhenPolling(2s);
    // The size has settled, yet the file is held, so it moves from being in progress to awaiting a
    // retry. Both counts are checked to catch the moment after that change.
    ASSERT_TRUE(waitUntil([&] { return cubit.filesAwaitingRetry() == 1 && cubit.filesInProgress() == 0; }));
    EXPECT_TRUE(console.contains("Still being written, leaving it for now: " + inWatched("report.pdf")));
    EXPECT_TRUE(QDir(handoff).isEmpty());

    writer.write(", second part");
    writer.close();
    // Two separate steps: the retry interval starts a new handling, and that handling then polls
    // the size afresh before it copies.
    clock.advance(timing.retry);
    advanceWhenPolling(2s);
    ASSERT_TRUE(waitUntil([&] { return !QFile::exists(inWatched("report.pdf")) && cubit.filesInProgress() == 0; }));
    EXPECT_EQ(readFile(inHandoff("report.pdf")), QByteArray("first part, second part"));
}

// Writes part of the copy and then fails, as a full disk or a locked target does.
class TornCopy final : public FileOperations {
public:
    FileOperationResult copy(const std::string &from, const std::string &to) override {
        QFile in(QString::fromStdString(from));
        QFile out(QString::fromStdString(to));
        // Writes the first half and leaves it on disk, so removing the torn target is up to the
        // caller. For the 4139 bytes used below, 2069 are written.
        if (in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
            out.write(in.readAll().left(in.size() / 2));
        return FileOperationError{"No space left on device"};
    }
    // Moving and removing really work, so a caller that ignored the copy error would visibly
    // publish the torn file or delete the original.
    FileOperationResult moveToFreeName(const std::string &from, const std::string &to) override {
        return FileOperations::system().moveToFreeName(from, to);
    }
    FileOperationResult remove(const std::string &path) override { return FileOperations::system().remove(path); }
};

TEST_F(PassOnTest, AFailedCopyLeavesTheOriginalAndNoPartialFile) {
    setHandoff(handoff);
    TornCopy tornCopy;
    // Takes a pointer to tornCopy, which is declared first and so outlives it. The fixture's own
    // cubit is not run in this test.
    FileStateCubit failing{database, settings, clock, timing, &tornCopy};
    const QByteArray content = "<HarvestedProduction>" + QByteArray(4096, 'e') + "</HarvestedProduction>";
    writeFile(inWatched("E.hpr"), content);
    writeFile(inWatched("E.txt"), content);
    await(failing.run(watched));
    // Looks at this cubit's state directly, since storedFiles() reads the fixture's. One stored
    // file is expected for two inputs because E.txt is not an HPR file.
    ASSERT_TRUE(waitSettling([&] {
        return std::holds_alternative<FileStateLoaded>(failing.state()) &&
               std::get<FileStateLoaded>(failing.state()).files.size() == 1 && failing.filesInProgress() == 0;
    }));
    for (const char *name : {"E.hpr", "E.txt"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(inWatched(name)), content);
        // The message names the final path, not the temporary one that the copy was written under.
        EXPECT_TRUE(console.contains("Could not forward " + inWatched(name) + ": Could not write " + handedOff(name) +
                                     ": No space left on device"));
    }
    // An empty folder rules out both the final names and leftover temporary files.
    EXPECT_TRUE(QDir(handoff).isEmpty()) << QDir(handoff).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_FALSE(console.containsPrefix("Deleting file: "));
}

// The system's operations, with a writer that changes the original once,
// right after the copy was written or right after it took its final name.
class ChangingOriginal final : public FileOperations {
public:
    // afterCopy changes the original while the copy still has its temporary name; afterMove does
    // so once the copy has its final name but before the original is removed.
    enum class When { afterCopy, afterMove };
    enum class Change { append, sameSizeAndTime };
    ChangingOriginal(When when, Change change) : when_(when), change_(change) {}

    FileOperationResult copy(const std::string &from, const std::string &to) override {
        FileOperationResult result = FileOperations::system().copy(from, to);
        // Remembered here because moveToFreeName receives the copy's path as its source, not the
        // original's.
        source_ = QString::fromStdString(from);
        if (when_ == When::afterCopy)
            changeOnce();
        return result;
    }
    FileOperationResult moveToFreeName(const std::string &from, const std::string &to) override {
        FileOperationResult result = FileOperations::system().moveToFreeName(from, to);
        if (when_ == When::afterMove)
            changeOnce();
        return result;
    }
    FileOperationResult remove(const std::string &path) override { return FileOperations::system().remove(path); }

private:
    void changeOnce() {
        // One change per object. Without this, a repeated attempt would find the original altered
        // again and could not settle.
        if (changed_)
            return;
        changed_ = true;
        QFile file(source_);
        if (change_ == Change::append) {
            ASSERT_TRUE(file.open(QIODevice::Append));
            file.write("<!-- a later line -->");
            return;
        }
        // A rewrite in place within the same tick of the file's clock: only
        // the bytes tell.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Read before the write, which would move it on. Overwriting one byte turns "first lines"
        // into "Xirst lines", still 11 bytes, so neither size nor time gives the change away.
        const QDateTime modified = file.fileTime(QFileDevice::FileModificationTime);
        file.write("X");
        file.close();
        // Closing first gets the byte written out. Setting the time on the handle with the write
        // still buffered would let the later flush change it again.
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        file.setFileTime(modified, QFileDevice::FileModificationTime);
    }

    When when_;
    Change change_;
    QString source_;
    bool changed_ = false;
};

TEST_F(PassOnTest, AnOriginalThatChangesAroundItsCopyIsNeverDeletedWithTheChange) {
    setHandoff(handoff);
    using When = ChangingOriginal::When;
    using Change = ChangingOriginal::Change;
    const struct {
        const char *name;
        const char *file;
        When when;
        Change change;
        QByteArray changed;
    } cases[] = {
        {"other file, appended to after the copy", "a.txt", When::afterCopy, Change::append,
         "first lines<!-- a later line -->"},
        {"other file, appended to after the move", "b.txt", When::afterMove, Change::append,
         "first lines<!-- a later line -->"},
        {"other file, rewritten in place after the copy", "c.txt", When::afterCopy, Change::sameSizeAndTime,
         "Xirst lines"},
        {"production file, appended to after the move", "d.hpr", When::afterMove, Change::append,
         "first lines<!-- a later line -->"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.file);
        // A new object for each case, so its single change is still to come. The cases use
        // different file names because they share the hand-off folder and the database.
        ChangingOriginal files(c.when, c.change);
        FileStateCubit intake{database, settings, clock, timing, &files};
        writeFile(inWatched(name), "first lines");
        // Not awaited: the intake waits on the clock, which is moved by the next statement, so
        // awaiting it here would block.
        fireAndForget(intake.take(inWatched(name)));
        ASSERT_TRUE(waitSettling([&] { return intake.filesInProgress() == 0; }));
        // Whatever the intake did, the last lines are still somewhere.
        const QByteArray inWatchedNow = readFile(inWatched(name));
        const QByteArray inHandoffNow = readFile(inHandoff(name));
        // Two outcomes are fine: the changed original was kept, or its new content was handed off.
        // Whole contents are compared, so the old text alone doesn't pass.
        EXPECT_TRUE(inWatchedNow == c.changed || inHandoffNow == c.changed)
            << "watched: " << inWatchedNow.toStdString() << ", hand-off: " << inHandoffNow.toStdString();
        EXPECT_FALSE(QFile::exists(inHandoff(name + ".part")));
        intake.stop();
    }
}

// The other program takes files from the hand-off folder at its own pace.
TEST_F(PassOnTest, AFileOfTheSameNameWaitingInTheHandoffFolderIsNeverReplaced) {
    setHandoff(handoff);
    writeFile(inHandoff("report.txt"), "not taken yet");
    // Equal bytes under the same name, against different bytes for report.txt. The first counts as
    // delivered and its original is removed; the second blocks the hand-off.
    writeFile(inHandoff("E.hpr"), "<HarvestedProduction>e</HarvestedProduction>");
    writeFile(inWatched("report.txt"), "the next report");
    writeFile(inWatched("E.hpr"), "<HarvestedProduction>e</HarvestedProduction>");
    await(cubit.run(watched));
    // Waits on E.hpr because report.txt is meant to stay.
    ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched("E.hpr")) && cubit.filesInProgress() == 0; }));
    EXPECT_EQ(storedFiles(), 1);
    EXPECT_EQ(readFile(inHandoff("E.hpr")), QByteArray("<HarvestedProduction>e</HarvestedProduction>"))
        << "the same bytes there count as handed off";

    EXPECT_EQ(readFile(inHandoff("report.txt")), QByteArray("not taken yet"));
    EXPECT_EQ(readFile(inWatched("report.txt")), QByteArray("the next report"));
    const QString why = "Could not forward " + inWatched("report.txt") + ": " + handedOff("report.txt") +
                        " is taken by a different file; waiting until it is gone";
    EXPECT_EQ(console.count(why), 1);
    // Looked at again and again, it says so once.
    for (int i = 0; i < 5; ++i) {
        clock.advance(timing.retry);
        test::processEventsFor(5ms);
    }
    // Lets the last retry finish before counting, so a repeated message would be seen.
    ASSERT_TRUE(waitSettling([&] { return cubit.filesInProgress() == 0; }));
    EXPECT_EQ(console.count(why), 1);
    EXPECT_EQ(readFile(inHandoff("report.txt")), QByteArray("not taken yet"));

    // Taken: the waiting file follows by itself.
    ASSERT_TRUE(QFile::remove(inHandoff("report.txt")));
    // No new run is started; the retries driven by the clock find the name free.
    ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched("report.txt")) && cubit.filesInProgress() == 0; }));
    EXPECT_EQ(readFile(inHandoff("report.txt")), QByteArray("the next report"));
}

// A hand-off that failed is not left for the next start.
TEST_F(PassOnTest, AFailedHandoffIsTriedAgainWhenTheFolderAppearsAndOnEveryRescan) {
    const QString missing = root.filePath("unplugged");
    setHandoff(missing);
    writeFile(inWatched("B.hpr"), "<HarvestedProduction>b</HarvestedProduction>");
    writeFile(inWatched("b.txt"), "b");
    await(cubit.run(watched));
    ASSERT_TRUE(waitSettling([&] {
        return storedFiles() == 1 && cubit.filesInProgress() == 0 &&
               console.count("Could not forward " + inWatched("b.txt") + ": The folder " + missing +
                             " does not exist.") == 1;
    }));
    ASSERT_TRUE(QDir().mkpath(missing));
    // Nothing calls run again and rescans are off in this timing, so it is the retry that has to
    // find the folder.
    ASSERT_TRUE(waitSettling([&] {
        return !QFile::exists(inWatched("B.hpr")) && !QFile::exists(inWatched("b.txt")) && cubit.filesInProgress() == 0;
    }));
    EXPECT_EQ(readFile(missing + "/b.txt"), QByteArray("b"));
    EXPECT_EQ(storedFiles(), 1);
    EXPECT_EQ(cubit.lastForwardError(), std::nullopt);
}

// A copy that fails for a while, as on a full disk.
class FullDisk final : public FileOperations {
public:
    FileOperationResult copy(const std::string &from, const std::string &to) override {
        // Fails before touching the target, unlike TornCopy, and goes on failing until the test
        // clears the flag.
        if (full)
            return FileOperationError{"No space left on device"};
        return FileOperations::system().copy(from, to);
    }
    FileOperationResult moveToFreeName(const std::string &from, const std::string &to) override {
        return FileOperations::system().moveToFreeName(from, to);
    }
    FileOperationResult remove(const std::string &path) override { return FileOperations::system().remove(path); }
    bool full = true;
};

TEST_F(PassOnTest, AFailedHandoffIsTriedAgainOnTheNextRescanThoughTheFileIsUnchanged) {
    setHandoff(handoff);
    FullDisk disk;
    // A copy, because the fixture's timing is constant and has rescans switched off.
    IntakeTiming rescanning = timing;
    rescanning.rescan = 60s;
    FileStateCubit intake{database, settings, clock, rescanning, &disk};
    writeFile(inWatched("F.hpr"), "<HarvestedProduction>f</HarvestedProduction>");
    writeFile(inWatched("f.txt"), "f");
    await(intake.run(watched));
    // Both failures must have been reported before space is freed; otherwise a first attempt could
    // succeed and the rescan would prove nothing.
    ASSERT_TRUE(waitSettling([&] {
        return console.count("Could not forward " + inWatched("f.txt") + ": Could not write " + handedOff("f.txt") +
                             ": No space left on device") == 1 &&
               console.contains("Could not forward " + inWatched("F.hpr") + ": Could not write " + handedOff("F.hpr") +
                                ": No space left on device") &&
               intake.filesInProgress() == 0;
    }));
    disk.full = false; // space was freed
    // Neither file is touched in between, so there is no change event to bring them back; a rescan
    // must take them up although they look the same.
    clock.advance(rescanning.rescan);
    ASSERT_TRUE(waitSettling([&] {
        return !QFile::exists(inWatched("F.hpr")) && !QFile::exists(inWatched("f.txt")) &&
               intake.filesInProgress() == 0;
    }));
    EXPECT_EQ(readFile(inHandoff("f.txt")), QByteArray("f"));
    EXPECT_EQ(readFile(inHandoff("F.hpr")), QByteArray("<HarvestedProduction>f</HarvestedProduction>"));
    // Ends the repeating rescans before the cubit and the disk object go out of scope.
    intake.stop();
}

#ifndef Q_OS_WIN
// Checked when first seen, a file may be swapped for a link while it is
// waited on; what the link leads to is not the harvester's to hand off.
TEST_F(PassOnTest, AFileSwappedForALinkWhileItWaitsIsNotHandedOff) {
    setHandoff(handoff);
    writeFile(root.filePath("secret.txt"), "private");
    writeFile(inWatched("g.txt"), "g");
    await(cubit.run(watched));
    // The clock is left alone here: the file has passed its first check as a regular file and its
    // handling is parked on the timer, which is when the swap has to happen.
    ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; })); // its size is being watched
    ASSERT_TRUE(QFile::remove(inWatched("g.txt")));
    // On Unix this makes a symbolic link, so opening g.txt would read the other file. On Windows
    // the same call makes a shortcut file, which is why the test is left out there.
    ASSERT_TRUE(QFile::link(root.filePath("secret.txt"), inWatched("g.txt")));
    ASSERT_TRUE(waitSettling([&] { return cubit.filesInProgress() == 0; }));
    EXPECT_FALSE(QFile::exists(inHandoff("g.txt")));
    // The link itself must stay as well: it is neither followed for copying nor removed as if it
    // had been handed off.
    EXPECT_TRUE(QFileInfo(inWatched("g.txt")).isSymLink());
    EXPECT_EQ(readFile(root.filePath("secret.txt")), QByteArray("private"));
}
#endif

} // namespace
} // namespace vedurix
