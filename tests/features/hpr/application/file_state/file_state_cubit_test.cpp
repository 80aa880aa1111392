/*
 * Runs the whole intake on a real temporary folder and SQLite database: FileStateCubit finds a
 * file through its first listing, its folder watch or a rescan, waits until it lies still, stores
 * it compressed and then deletes the original. Settling, retry and rescan times pass only when the
 * manual clock is advanced, while folder events and database work need the real event loop.
 * Results are read from the listed state, the stored bytes, the folder and the console. Tests that
 * need other timing or storage build a cubit of their own on the same database and stop it at the
 * end.
 */
#include "features/hpr/application/file_state/file_state_cubit.h"

#include "common/filesystem_path.h"
#include "common/fire_and_forget.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "services/secret_protection/secret_protection.h"
#include "support/async.h"
#include "support/compressed_bytes.h"
#include "support/console_capture.h"
#include "support/file_links.h"
#include "support/folder_probe.h"
#include "support/held_writer.h"
#include "support/manual_clock.h"
#include "support/uncaught_errors.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <thread>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

using namespace vedurix;
using vedurix::test::await;
using vedurix::test::waitUntil;

namespace {
// Contents with different seeds differ, which matters because the same name with the same content
// counts as a duplicate and adds no row.
QByteArray hprContent(int seed) {
    return "<?xml version=\"1.0\"?><HarvestedProduction><Stem>" + QByteArray::number(seed) +
           "</Stem></HarvestedProduction>\n";
}

// The QFile goes out of scope at the end, which flushes and closes it, so the content is in the
// file when the call returns. A failed open ends this helper and marks the test failed, but the
// test itself goes on.
void writeFile(const QString &path, const QByteArray &content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Shared setting for the intake tests: a watched folder, a database beside it and a cubit that is
// built but not started, so a test can fill the folder first and then call run. Members are
// destroyed from the bottom up, so the cubit goes before the settings, clock and database it was
// given, and the temporary folder goes after the database whose file lies in it.
class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir().mkpath(watched()));
    }
    void TearDown() override {
        // Stops new files from being taken, then gives handlings under way time to end while the
        // database and the clock they use still exist.
        cubit.stop();
        waitUntil([&] { return cubit.filesInProgress() == 0; });
    }

    QString watched() const { return root.filePath(QStringLiteral("watched")); }
    QString inWatched(const QString &name) const { return watched() + QLatin1Char('/') + name; }

    // Empty both when the table has no rows and when the list has not been loaded yet; a test for
    // which that matters waits for FileStateLoaded first.
    QList<SyncedFileDto> files() const {
        QList<SyncedFileDto> files;
        if (const auto *loaded = std::get_if<FileStateLoaded>(&cubit.state()))
            for (const ListedFile &file : loaded->files)
                files.append(*file);
        return files;
    }
    // Runs the event loop until condition holds, moving the clock on by a
    // settling time whenever a handling waits on it.
    bool waitSettling(const std::function<bool()> &condition) {
        // A step is 2 s while a retry is 1 min away, so a few steps let files settle without
        // setting off their retry.
        return test::waitAdvancing(clock, timing.settling, condition);
    }
    // rows is the number of rows in the whole list, not of this name. The last condition matters
    // because the row can show up and the file be gone while the handling is still finishing.
    bool storedAndGone(const QString &name, int rows) {
        return waitSettling([&] { return files().size() == rows && !QFile::exists(inWatched(name)) &&
                                         cubit.filesInProgress() == 0; });
    }
    // The content of every stored row, oldest row first.
    QList<QByteArray> storedContents() {
        QList<QByteArray> contents;
        auto &dao = database.syncedFileDao();
        for (qint64 id : await(dao.getUnsyncedFileIds())) {
            const auto stored = await(dao.getFileWithBytesById(id));
            contents.append(ZipService::decompress(*stored->fileGzipBytes, stored->fileOriginalSize));
        }
        return contents;
    }

    // First, so it outlasts everything that can report an escaped error.
    test::UncaughtErrors uncaughtErrors;
    QStringList &uncaught = uncaughtErrors.texts;
    QTemporaryDir root;
    AppDatabase database{root.filePath(QStringLiteral("db.sqlite"))};
    test::ManualClock clock;
    // Rescans are left out here and tested on their own: their timer would
    // keep the clock moving under every wait.
    const IntakeTiming timing{std::chrono::seconds(2), std::chrono::minutes(1), std::chrono::milliseconds(0)};
    SettingsRepository settings{database, SecretProtection::shared()}; // no hand-off folder is set
    FileStateCubit cubit{database, settings, clock, timing};
    test::ConsoleCapture console;
};
} // namespace

TEST_F(IntakeTest, StoresTheHprFilesFoundAtStartAndLeavesEverythingElse) {
    // The extension matches in either case but must end the name, so x.hpr.part stays, and a file
    // in a subfolder stays too.
    writeFile(inWatched("first.hpr"), hprContent(1));
    writeFile(inWatched("SECOND.HPR"), hprContent(2));
    writeFile(inWatched("notes.txt"), "not a production file");
    writeFile(inWatched("x.hpr.part"), hprContent(3));
    ASSERT_TRUE(QDir().mkpath(inWatched("sub")));
    writeFile(inWatched("sub/inner.hpr"), hprContent(4));

    EXPECT_EQ(cubit.state(), FileStateState(FileStateInitial{}));
    await(cubit.run(watched()));
    ASSERT_TRUE(storedAndGone("first.hpr", 2));

    EXPECT_FALSE(QFile::exists(inWatched("SECOND.HPR")));
    EXPECT_TRUE(QFile::exists(inWatched("notes.txt")));
    EXPECT_TRUE(QFile::exists(inWatched("x.hpr.part")));
    EXPECT_TRUE(QFile::exists(inWatched("sub/inner.hpr")));
    EXPECT_TRUE(console.contains("Compressing files from: " + watched()));
    EXPECT_TRUE(console.contains("inserting file: first.hpr"));
    EXPECT_EQ(console.count("File inserted"), 2);
    EXPECT_TRUE(console.contains("Deleting file: " + inWatched("first.hpr")));

    const auto ids = await(database.syncedFileDao().getUnsyncedFileIds());
    ASSERT_EQ(ids.size(), 2);
    for (qint64 id : ids) {
        const auto stored = await(database.syncedFileDao().getFileWithBytesById(id));
        ASSERT_TRUE(stored && stored->fileGzipBytes);
        const QByteArray original = stored->fileName == "first.hpr" ? hprContent(1) : hprContent(2);
        EXPECT_EQ(stored->filePath, QDir::toNativeSeparators(watched())) << "the folder in the form its system writes";
        EXPECT_EQ(stored->fileOriginalSize, original.size());
        EXPECT_EQ(stored->fileCompressedSize, stored->fileGzipBytes->size());
        EXPECT_EQ(stored->fileMd5Hash, QCryptographicHash::hash(original, QCryptographicHash::Md5).toHex());
        EXPECT_EQ(ZipService::decompress(*stored->fileGzipBytes, stored->fileOriginalSize), original);
        EXPECT_FALSE(stored->dbSyncedAt.has_value());
        // Measured against the system's time and not the manual clock; a difference of up to a
        // minute either way is let through.
        EXPECT_LE(qAbs(stored->fileCreatedAt.secsTo(QDateTime::currentDateTime())), 60);
    }
    EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join('\n').toStdString();
}

TEST_F(IntakeTest, TakesFilesAsTheyAreWrittenOrMovedIntoTheFolder) {
    await(cubit.run(watched()));
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<FileStateLoaded>(cubit.state()); }));

    writeFile(inWatched("written.hpr"), hprContent(1));
    ASSERT_TRUE(storedAndGone("written.hpr", 1));
    // The number in the line tells how the file came: 2 for one written in place, 1 for one moved
    // in.
    EXPECT_TRUE(console.contains("Handling file:2 " + inWatched("written.hpr")));

    writeFile(root.filePath("elsewhere.hpr"), hprContent(2));
    ASSERT_TRUE(QFile::rename(root.filePath("elsewhere.hpr"), inWatched("moved.hpr")));
    ASSERT_TRUE(storedAndGone("moved.hpr", 2));
    EXPECT_TRUE(console.contains("Handling file:1 " + inWatched("moved.hpr")));

    // The same name and content again is a duplicate that still leaves the folder.
    writeFile(inWatched("written.hpr"), hprContent(1));
    // No new row can be waited for here, so the sign is that the original has gone; the row count
    // is checked after.
    ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched("written.hpr")); }));
    EXPECT_TRUE(console.contains("File already exists: written.hpr"));
    EXPECT_EQ(files().size(), 2);

    // The same name with new content is a new row.
    writeFile(inWatched("written.hpr"), hprContent(99));
    ASSERT_TRUE(storedAndGone("written.hpr", 3));

    // Files in a subfolder are not touched: a file written after it is
    // stored, and by then the subfolder's file would have been taken too.
    ASSERT_TRUE(QDir().mkpath(inWatched("sub")));
    writeFile(inWatched("sub/inner.hpr"), hprContent(5));
    writeFile(inWatched("after.hpr"), hprContent(6));
    ASSERT_TRUE(storedAndGone("after.hpr", 4));
    EXPECT_TRUE(QFile::exists(inWatched("sub/inner.hpr")));
    EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join('\n').toStdString();
}

TEST_F(IntakeTest, AFileWrittenSlowlyInPlaceIsStoredOnlyOnceComplete) {
    await(cubit.run(watched()));
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<FileStateLoaded>(cubit.state()); }));
    // A writer that opens, adds a piece and closes, so every piece is an event.
    const QByteArray content = hprContent(1).repeated(40);
    // The content is one text forty times over, so a piece is exactly one copy and the loop runs
    // forty rounds with nothing left over.
    const qsizetype piece = content.size() / 40;
    for (qsizetype at = 0; at < content.size(); at += piece) {
        {
            QFile writer(inWatched("slow.hpr"));
            ASSERT_TRUE(writer.open(QIODevice::Append));
            writer.write(content.mid(at, piece));
        }
        // The next piece comes before the file has been still for a settling time.
        ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
        // Half of the 2 s settling time passes after each piece. Forty rounds make 40 s on the
        // clock, many times the settling time, yet the file must not be stored because no full 2 s
        // go by without a write.
        clock.advance(timing.settling / 2);
        ASSERT_TRUE(files().isEmpty()) << "stored at " << at << " of " << content.size() << " bytes";
        ASSERT_TRUE(QFile::exists(inWatched("slow.hpr")));
    }
    ASSERT_TRUE(storedAndGone("slow.hpr", 1));
    EXPECT_EQ(storedContents(), QList<QByteArray>{content});
    EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join('\n').toStdString();
}

TEST_F(IntakeTest, AFileBeingWrittenWhenTheIntakeStartsIsStoredOnlyOnceComplete) {
    // The computer started, the program with it, and the harvester is mid-write.
    const QByteArray content = hprContent(2).repeated(40);
    const qsizetype piece = content.size() / 40;
    QFile writer(inWatched("booting.hpr"));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write(content.left(piece));
    // Brings the piece out of QFile's buffer into the file while it stays open; otherwise the
    // intake might see no growth.
    writer.flush();

    await(cubit.run(watched()));
    for (qsizetype at = piece; at < content.size(); at += piece) {
        // The handling has to be waiting on the clock before it is advanced, or the advance would
        // pass without ending a wait.
        ASSERT_TRUE(waitUntil([&] { return clock.pendingTimers() > 0; }));
        writer.write(content.mid(at, piece));
        writer.flush();
        // Here a whole settling time goes by each round, but the file has grown since it was last
        // looked at, so the wait must begin again.
        clock.advance(timing.settling);
        ASSERT_TRUE(files().isEmpty()) << "stored at " << at << " of " << content.size() << " bytes";
        ASSERT_TRUE(QFile::exists(inWatched("booting.hpr")));
    }
    writer.close();
    ASSERT_TRUE(storedAndGone("booting.hpr", 1));
    EXPECT_EQ(storedContents(), QList<QByteArray>{content});
    EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join('\n').toStdString();
}

// Holds a file open for writing the way a writer that wants it left alone does.
using test::HeldWriter;

TEST_F(IntakeTest, AFileItsWriterStillHoldsWaitsAndIsTriedAgainLater) {
    HeldWriter writer(inWatched("held.hpr"));
    ASSERT_TRUE(writer.isOpen());
    writer.write(hprContent(3)); // a writer that paused longer than the settling time
    await(cubit.run(watched()));
    // Out of progress and on the retry list: this handling has ended, and a later one has to pick
    // the file up.
    ASSERT_TRUE(waitSettling([&] { return cubit.filesAwaitingRetry() == 1 && cubit.filesInProgress() == 0; }));
    EXPECT_TRUE(console.contains("Still being written, leaving it for now: " + inWatched("held.hpr")));
    EXPECT_TRUE(files().isEmpty());

    // Still held at the retry: still waiting.
    clock.advance(timing.retry);
    ASSERT_TRUE(waitSettling([&] { return cubit.filesAwaitingRetry() == 1 && cubit.filesInProgress() == 0; }));
    // The second line is the proof that the retry was really made, since the counts just waited
    // for were the same before it.
    EXPECT_EQ(console.count("Still being written, leaving it for now: " + inWatched("held.hpr")), 2);
    EXPECT_TRUE(files().isEmpty());

    writer.write(hprContent(4));
    writer.close();
    // The row has both writes joined, so nothing was kept from the tries made while the file was
    // held.
    ASSERT_TRUE(storedAndGone("held.hpr", 1));
    EXPECT_EQ(storedContents(), QList<QByteArray>{hprContent(3) + hprContent(4)});
}

TEST_F(IntakeTest, AnOriginalThatChangedAfterItWasReadIsNotDeletedButTakenAgain) {
    writeFile(inWatched("changing.hpr"), hprContent(1));
    // Another connection holds the write lock, so the insert waits after the read.
    sqlite3 *blocker = nullptr;
    await(database.syncedFileDao().getUnsyncedFileIds()); // creates the file
    // A second connection straight to the file, past AppDatabase, so that its lock also holds back
    // the cubit's writes.
    ASSERT_EQ(sqlite3_open(database.path().toUtf8().constData(), &blocker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(blocker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);

    // Not awaited, because the insert cannot finish until this test gives up the lock further
    // down.
    fireAndForget(cubit.insertFile(inWatched("changing.hpr")));
    // Waits for the handling to reach the insert, so the change that follows comes after the first
    // read.
    ASSERT_TRUE(waitSettling([&] { return console.contains("inserting file: changing.hpr"); }));
    {
        QFile file(inWatched("changing.hpr"));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("<!-- more -->");
    }
    // Ends the lock and lets the held-up insert go on, now with a file on disk that no longer
    // matches what was read.
    sqlite3_exec(blocker, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(blocker);

    ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched("changing.hpr")) && cubit.filesInProgress() == 0; }));
    EXPECT_TRUE(console.containsPrefix("Changed "));
    // Whether the change was seen before or after the first row was written,
    // every row is a whole version and the last one is stored.
    const QList<QByteArray> contents = storedContents();
    ASSERT_FALSE(contents.isEmpty());
    EXPECT_EQ(contents.last(), hprContent(1) + "<!-- more -->");
    for (const QByteArray &content : contents)
        EXPECT_TRUE(content == hprContent(1) || content == hprContent(1) + "<!-- more -->") << content.toStdString();
}

TEST_F(IntakeTest, AFileThatCouldNotBeStoredIsTriedAgainWhileItIsInTheFolder) {
    // A database at its size limit refuses rows as a full disk does.
    await(database.syncedFileDao().getUnsyncedFileIds());
    // SQLite keeps max_page_count per connection and not in the file, so the limit is set through
    // the database object and not over a second connection.
    const auto setPageLimit = [&](int pages) {
        await(database.read([pages](sqlite3 *db) {
            const QByteArray sql = "PRAGMA max_page_count = " + QByteArray::number(pages);
            sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr);
        }));
    };
    const int pages = await(database.read([](sqlite3 *db) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "PRAGMA page_count", -1, &statement, nullptr);
        sqlite3_step(statement);
        const int count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        return count;
    }));
    // With the limit at the present size the database cannot gain a page; 256 KiB of noise does
    // not fit into it and the insert fails.
    setPageLimit(pages);
    QByteArray noise(256 * 1024, Qt::Uninitialized); // gzip cannot make it smaller
    for (qsizetype i = 0; i < noise.size(); ++i)
        noise[i] = char(QRandomGenerator::global()->generate());
    writeFile(inWatched("big.hpr"), noise);

    await(cubit.run(watched()));
    ASSERT_TRUE(waitSettling([&] { return cubit.filesAwaitingRetry() == 1 && cubit.filesInProgress() == 0; }));
    EXPECT_TRUE(console.contains("Error inserting file: big.hpr"));
    EXPECT_TRUE(QFile::exists(inWatched("big.hpr")));
    EXPECT_TRUE(files().isEmpty());

    setPageLimit(1 << 30); // space was freed
    // The file has not changed and brings no new event, so its second try comes from the retry
    // timer.
    clock.advance(timing.retry);
    ASSERT_TRUE(storedAndGone("big.hpr", 1));
    EXPECT_EQ(storedContents(), QList<QByteArray>{noise});
    EXPECT_EQ(cubit.filesAwaitingRetry(), 0);
}

TEST_F(IntakeTest, LinksInTheFolderAreLeftAloneWithOneLine) {
    // With a hand-off folder set, a file that is not .hpr has somewhere to go too, so the link to
    // the .txt file tests that road as well.
    await(settings.updateSetting(ForwardFolder(root.filePath("handoff"))));
    ASSERT_TRUE(QDir().mkpath(root.filePath("handoff")));
    const QString elsewhere = root.filePath("private.hpr");
    writeFile(elsewhere, hprContent(5));
    writeFile(root.filePath("private.txt"), "someone else's");
    if (!test::makeLink(elsewhere, inWatched("found-at-start.hpr")))
        GTEST_SKIP() << "this system makes no symbolic links (Wine 8 only pretends to)";
    ASSERT_TRUE(test::makeLink(root.filePath("private.txt"), inWatched("found-at-start.txt")));
    await(cubit.run(watched()));
    // Made beside the folder and moved in, as a file is.
    ASSERT_TRUE(test::makeLink(elsewhere, root.filePath("arrived.hpr")));
    // std::filesystem::rename moves the link itself and does not follow it to its target.
    std::filesystem::rename(filesystemPath(root.filePath("arrived.hpr")), filesystemPath(inWatched("arrived.hpr")));
    ASSERT_TRUE(waitSettling([&] { return console.count("Leaving a link alone: " + inWatched("arrived.hpr")) == 1; }));
    // Taken once more, a link says nothing more.
    await(cubit.take(inWatched("found-at-start.hpr")));
    await(cubit.take(inWatched("arrived.hpr")));
    ASSERT_TRUE(waitSettling([&] { return cubit.filesInProgress() == 0; }));
    for (const char *name : {"found-at-start.hpr", "found-at-start.txt", "arrived.hpr"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(console.count("Leaving a link alone: " + inWatched(name)), 1);
        EXPECT_TRUE(QFileInfo(inWatched(name)).isSymLink());
    }
    EXPECT_TRUE(files().isEmpty());
    EXPECT_TRUE(QDir(root.filePath("handoff")).isEmpty());
    EXPECT_EQ(QFile(elsewhere).size(), hprContent(5).size());
    EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join('\n').toStdString();
}

#ifndef Q_OS_WIN
TEST_F(IntakeTest, AFileWhoseNotificationNeverCameIsFoundByTheNextRescan) {
    IntakeTiming rescanning = timing;
    rescanning.rescan = std::chrono::minutes(1);
    FileStateCubit intake{database, settings, clock, rescanning};
    writeFile(inWatched("stays.txt"), "no hand-off folder, so it stays");
    await(intake.run(watched()));
    ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<FileStateLoaded>(intake.state()); }));
    // A second name for a file made elsewhere: the folder watch hears of no
    // write and no move, as with a notification that was lost.
    writeFile(root.filePath("elsewhere.hpr"), hprContent(8));
    ASSERT_EQ(::link(QFile::encodeName(root.filePath("elsewhere.hpr")).constData(),
                     QFile::encodeName(inWatched("linked.hpr")).constData()),
              0);
    // Gives a notification 50 ms of real time to arrive. If one did, the file would be taken by
    // the watch and the test would say nothing about rescans.
    test::processEventsFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(console.containsPrefix("Handling file:")) << "the watch was meant to miss it";

    clock.advance(rescanning.rescan);
    ASSERT_TRUE(waitUntil([&] { return console.contains("Found on a rescan: " + inWatched("linked.hpr")); }));
    ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched("linked.hpr")) && intake.filesInProgress() == 0; }));
    EXPECT_EQ(storedContents(), QList<QByteArray>{hprContent(8)});

    // Nothing changed since: a rescan takes nothing, the file that stays included.
    console.clear();
    clock.advance(rescanning.rescan);
    test::processEventsFor(std::chrono::milliseconds(50));
    clock.advance(rescanning.rescan);
    test::processEventsFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(console.containsPrefix("Found on a rescan: "));
    EXPECT_EQ(intake.filesInProgress(), 0);
    EXPECT_TRUE(QFile::exists(inWatched("stays.txt")));

    intake.stop();
    // The fixture's own cubit was not run in this test, so a timer left on the clock would belong
    // to intake.
    EXPECT_EQ(clock.pendingTimers(), 0) << "no rescan after stop";
}
#endif

// Files renamed into the folder at any moment of the start are taken in by
// that run, through the listing or the watch, without waiting for a rescan.
TEST_F(IntakeTest, FilesArrivingWhileTheIntakeStartsAreTakenInByThatRun) {
    QRandomGenerator random(QRandomGenerator::global()->generate());
    const int tries = 12;
    for (int attempt = 0; attempt < tries; ++attempt) {
        SCOPED_TRACE(attempt);
        const QString name = QStringLiteral("arriving-%1.hpr").arg(attempt);
        writeFile(root.filePath(name), hprContent(100 + attempt));
        // From 0 to just under 20 ms, drawn anew for each try, so that over twelve tries the
        // rename can fall at different points of the start.
        const int delayMicroseconds = int(random.bounded(20000));
        FileStateCubit intake{database, settings, clock, timing};
        std::thread mover([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds));
            QFile::rename(root.filePath(name), inWatched(name));
        });
        await(intake.run(watched()));
        // Without the join the wait below could end at once, since a file not yet renamed in is
        // also missing from the folder.
        mover.join();
        ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched(name)) && intake.filesInProgress() == 0; }))
            << "renamed in after " << delayMicroseconds << " microseconds";
        intake.stop();
    }
    // Each round has its own seed, so no file counts as a duplicate and twelve rows must be there.
    EXPECT_EQ(storedContents().size(), tries);
}

// Compressions that go wrong: the original must stay until bytes that give it
// back whole are stored.
struct BadCompression {
    const char *name;
    // What is left of the compressed bytes of the original's bytes.
    std::function<QByteArray(const QByteArray &)> compressed;
    // Start of the reason expected after the path in the console line; it is compared as a prefix,
    // so a case may give less than the full text.
    const char *line;
};

TEST_F(IntakeTest, AFailedCompressionStoresNothingAndKeepsTheFileForALaterTry) {
    // Three of the four look sound up to a point. Short is a whole gzip stream of half the bytes;
    // other bytes has the right length with one bit flipped in the middle; cut off loses 9 bytes,
    // the 8 of the gzip trailer with checksum and length and one more before them.
    const BadCompression cases[] = {
        {"empty", [](const QByteArray &) { return QByteArray(); },
         "the compressed bytes do not give back the file: Not a gzip stream"},
        {"short", [](const QByteArray &bytes) { return ZipService::compress(bytes.left(bytes.size() / 2)); },
         "the compressed bytes do not give back the file"},
        {"other bytes",
         [](const QByteArray &bytes) {
             QByteArray other = bytes;
             other[other.size() / 2] = char(other[other.size() / 2] ^ 1);
             return ZipService::compress(other);
         },
         "the compressed bytes do not give back the file"},
        {"cut off", [](const QByteArray &bytes) { return ZipService::compress(bytes).chopped(9); },
         "the compressed bytes do not give back the file: "},
    };
    for (const BadCompression &bad : cases) {
        SCOPED_TRACE(bad.name);
        const QString name = QStringLiteral("%1.hpr").arg(QString::fromLatin1(bad.name).replace(' ', '-'));
        writeFile(inWatched(name), hprContent(7));
        bool failing = true;
        IntakeStorage storage;
        // Runs between compressing and storing, with failing taken by reference: setting it to
        // false later changes what the running cubit gets at its retry.
        storage.afterCompressing = [&failing, &bad](QIODevice &compressed) {
            if (failing)
                test::replaceCompressed(compressed, bad.compressed(hprContent(7)));
        };
        FileStateCubit intake{database, settings, clock, timing, nullptr, storage};
        await(intake.run(watched()));
        ASSERT_TRUE(waitSettling([&] { return intake.filesAwaitingRetry() == 1 && intake.filesInProgress() == 0; }));
        EXPECT_TRUE(console.containsPrefix("Could not store " + inWatched(name) + ": " + bad.line));
        EXPECT_TRUE(QFile::exists(inWatched(name)));
        EXPECT_TRUE(await(database.syncedFileDao().getUnsyncedFileIds()).isEmpty());

        failing = false; // memory was freed
        clock.advance(timing.retry);
        ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched(name)) && intake.filesInProgress() == 0; }));
        EXPECT_EQ(storedContents(), QList<QByteArray>{hprContent(7)});
        intake.stop();
        // Each case writes the same content under another name, so the row is removed to keep the
        // next case's single-row check true.
        await(database.syncedFileDao().deleteAllFiles());
        console.clear();
    }
}

TEST_F(IntakeTest, AFileLargerThanCanBeStoredIsRefusedWholeAndLeftInPlace) {
    IntakeStorage storage;
    // The limit is inclusive: fits.hpr has exactly this many bytes and is stored, large.hpr has
    // one more and is refused.
    storage.largestFile = hprContent(1).size();
    FileStateCubit intake{database, settings, clock, timing, nullptr, storage};
    writeFile(inWatched("fits.hpr"), hprContent(1));
    writeFile(inWatched("large.hpr"), hprContent(1) + "x");
    await(intake.run(watched()));
    ASSERT_TRUE(waitSettling([&] { return !QFile::exists(inWatched("fits.hpr")) && intake.filesInProgress() == 0; }));
    EXPECT_TRUE(
        console.contains(QStringLiteral("Could not store %1: %2 bytes, more than the %3 bytes a stored file may have")
                             .arg(inWatched("large.hpr"))
                             .arg(hprContent(1).size() + 1)
                             .arg(hprContent(1).size())));
    EXPECT_TRUE(QFile::exists(inWatched("large.hpr")));
    EXPECT_EQ(storedContents(), QList<QByteArray>{hprContent(1)}) << "nothing of the large file, not even a part";
    EXPECT_EQ(intake.filesAwaitingRetry(), 0) << "it stays too large until it changes";
    EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join('\n').toStdString();
    intake.stop();
}

TEST_F(IntakeTest, AFileThatLeftTheFolderIsNotTriedAgain) {
    await(database.syncedFileDao().getUnsyncedFileIds());
    HeldWriter writer(inWatched("moved-away.hpr"));
    ASSERT_TRUE(writer.isOpen());
    await(cubit.run(watched()));
    ASSERT_TRUE(waitSettling([&] { return cubit.filesAwaitingRetry() == 1 && cubit.filesInProgress() == 0; }));
    writer.close();
    ASSERT_TRUE(QFile::rename(inWatched("moved-away.hpr"), root.filePath("moved-away.hpr")));
    // No event loop runs between the move and this advance, so the retry itself has to notice that
    // the file is no longer there.
    clock.advance(timing.retry);
    EXPECT_EQ(cubit.filesInProgress(), 0) << "nothing started for it";
    EXPECT_EQ(cubit.filesAwaitingRetry(), 0);
    EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join('\n').toStdString();
}

TEST_F(IntakeTest, OnlyTheLatestRunKeepsItsWatches) {
    const QString other = root.filePath("other");
    ASSERT_TRUE(QDir().mkpath(other));
    // Started but not awaited, so the next run overtakes it while it is still setting up.
    auto overtaken = cubit.run(watched());
    await(cubit.run(other));
    await(std::move(overtaken)); // a watch it set up would be there by now
    test::FolderProbe watchedProbe(watched());
    writeFile(inWatched("ignored.hpr"), hprContent(1));
    // No file in progress means little while an event may still be on its way, so a marker goes
    // through the folder first and is waited for.
    ASSERT_TRUE(watchedProbe.passMarker());
    EXPECT_EQ(cubit.filesInProgress(), 0) << "the overtaken run's watch took a file";
    writeFile(other + "/taken.hpr", hprContent(2));
    ASSERT_TRUE(waitSettling([&] { return !QFile::exists(other + "/taken.hpr") && cubit.filesInProgress() == 0; }));
    EXPECT_TRUE(QFile::exists(inWatched("ignored.hpr")));
    EXPECT_FALSE(console.contains("Handling file:2 " + inWatched("ignored.hpr")));

    // A run overtaken by stop before its watch is set up leaves nothing behind.
    auto stopped = cubit.run(watched());
    // The order counts: stop is called while the run is still open, and the run is awaited after
    // it, so a watch set up late would be found below.
    cubit.stop();
    await(std::move(stopped));
    test::FolderProbe afterStopProbe(watched());
    writeFile(inWatched("after-stop.hpr"), hprContent(3));
    ASSERT_TRUE(afterStopProbe.passMarker());
    EXPECT_EQ(cubit.filesInProgress(), 0) << "a watch outlived the stop";
    ASSERT_TRUE(waitSettling([&] { return cubit.filesInProgress() == 0; }));
    EXPECT_TRUE(QFile::exists(inWatched("after-stop.hpr")));
    EXPECT_EQ(files().size(), 1);
}

TEST_F(IntakeTest, AfterStopTheStateNoLongerFollowsTheTable) {
    writeFile(inWatched("a.hpr"), hprContent(1));
    await(cubit.run(watched()));
    ASSERT_TRUE(storedAndGone("a.hpr", 1));
    cubit.stop();
    // A watch made later hears of the same write after the intake's would.
    bool laterSawUpload = false;
    auto later = database.syncedFileDao().watchAllFiles(
        [&](const QList<ListedFile> &listed) { laterSawUpload = !listed.isEmpty() && listed.first()->dbSyncedAt; });
    // Marks the row as uploaded, a change to the table that a list still being followed would
    // show.
    await(database.syncedFileDao().updateFile(QDateTime::currentDateTime(), *files().first().id));
    ASSERT_TRUE(waitUntil([&] { return laterSawUpload; }));
    EXPECT_FALSE(files().first().dbSyncedAt.has_value());
}

TEST_F(IntakeTest, AMissingFolderFailsTheRunAfterTheListIsWatched) {
    EXPECT_THROW(await(cubit.run(root.filePath("missing"))), IntakeError);
    EXPECT_TRUE(waitUntil([&] { return std::holds_alternative<FileStateLoaded>(cubit.state()); }));
}

TEST_F(IntakeTest, AFileThatVanishedFailsItsHandlingAndReachesTheUncaughtHandler) {
    // Awaited, the error comes to the caller and does not reach uncaught, which is why a single
    // entry is expected after the second call.
    EXPECT_THROW(await(cubit.insertFile(inWatched("gone.hpr"))), IntakeError);
    fireAndForget(cubit.take(inWatched("gone.hpr")));
    ASSERT_TRUE(waitUntil([&] { return uncaught.size() == 1; }));
    EXPECT_TRUE(uncaught.first().startsWith("IntakeError: Could not read " + inWatched("gone.hpr")));
}

TEST_F(IntakeTest, ClearingDropsTheBytesOfFilesUploadedMoreThanFourteenDaysAgo) {
    auto &dao = database.syncedFileDao();
    for (int i = 0; i < 3; ++i)
        writeFile(inWatched(QStringLiteral("f%1.hpr").arg(i)), hprContent(i));
    await(cubit.run(watched()));
    ASSERT_TRUE(waitSettling([&] { return files().size() == 3 && cubit.filesInProgress() == 0; }));

    await(cubit.clearOldUploadedFiles());
    EXPECT_FALSE(console.containsPrefix("Cleared the contents of ")) << "nothing to clear, nothing printed";

    const auto ids = await(dao.getUnsyncedFileIds());
    // One second past the limit, against the manual clock that the cubit is given; the second file
    // at 13 days is inside the limit, and the third has no upload time.
    await(dao.updateFile(clock.now().addSecs(-FileStateCubit::clearAfterSeconds - 1), ids[0]));
    await(dao.updateFile(clock.now().addDays(-13), ids[1]));
    await(cubit.clearOldUploadedFiles());
    EXPECT_TRUE(console.contains("Cleared the contents of 1 uploaded files"));
    EXPECT_FALSE(await(dao.getFileWithBytesById(ids[0]))->fileGzipBytes.has_value());
    EXPECT_TRUE(await(dao.getFileWithBytesById(ids[1]))->fileGzipBytes.has_value());

    // Thirteen days on, the second one is due as well.
    clock.advance(std::chrono::hours(24 * 13));
    console.clear();
    await(cubit.clearOldUploadedFiles());
    // The second file is now 26 days past its upload. The count is 1 and not 2, so a row already
    // cleared is not counted again.
    EXPECT_TRUE(console.contains("Cleared the contents of 1 uploaded files"));

    await(cubit.deleteSyncedFiles());
    EXPECT_TRUE(console.contains("Synced files deleted"));
    // Two rows had an upload time and are deleted; the third was not uploaded and stays.
    ASSERT_TRUE(waitUntil([&] { return files().size() == 1; }));
    await(cubit.deleteAllFiles(*files().first().id));
    EXPECT_TRUE(console.contains("All files deleted"));
    ASSERT_TRUE(waitUntil([&] { return files().isEmpty(); }));
}
