/*
 * Exercises the local SQLite database through its DAO and, where a case needs it, through raw SQL.
 * The cases cover the schema, duplicate and refused inserts, upload marks, clearing and vacuuming,
 * and a watched list that is delivered again after writes. Tests await each database call, but a
 * watch hears of a write at some later moment, so its results are polled with waitUntil. Raw
 * statements meant to reach a watch go through write() with the table's name. Outside Windows, a
 * last case checks where the database file is placed.
 */
#include "common/fire_and_forget.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "support/async.h"
#include "support/console_capture.h"
#include "support/uncaught_errors.h"

#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

using namespace vedurix;
using vedurix::test::await;

namespace {
// The byte array is as long as the compressed size says and the original size is four times that,
// so the default gives 16 and 64. Each sample has the same creation time; a test about order has
// to change it or count on the id to break the tie.
SyncedFileDto sampleFile(const QString &name, const QString &digest, qint64 bytes = 16) {
    SyncedFileDto file;
    file.fileName = name;
    file.filePath = QStringLiteral("/harvester/out");
    file.fileOriginalSize = bytes * 4;
    file.fileCompressedSize = bytes;
    file.fileCreatedAt = QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::LocalTime);
    file.fileMd5Hash = digest;
    file.fileGzipBytes = QByteArray(bytes, 'x');
    return file;
}

// The records of a watched list, for plain comparisons.
QList<SyncedFileDto> records(const QList<ListedFile> &files) {
    QList<SyncedFileDto> records;
    // Copying the records out loses the knowledge of whether two lists share one, so the test
    // about shared records keeps the ListedFile handles instead.
    for (const ListedFile &file : files)
        records.append(*file);
    return records;
}

// Returns the first column of each row as text, with the word NULL for SQL NULL so that it differs
// from an empty string. The lambda owns a copy of the SQL, so the statement does not depend on the
// caller's pointer while the read is under way.
QStringList column(AppDatabase &db, const char *sql) {
    return await(db.read([sql = QByteArray(sql)](sqlite3 *handle) {
        Statement query(handle, sql.constData());
        QStringList values;
        while (query.step())
            values.append(query.isNull(0) ? QStringLiteral("NULL") : query.text(0));
        return values;
    }));
}

class DatabaseTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each starts with an empty folder
    // and no database file.
    QTemporaryDir dir;
    QString path() const { return dir.filePath(QStringLiteral("vedurix_uploader_1.db")); }
};
} // namespace

TEST_F(DatabaseTest, ANewFileGetsBothTablesAndSchemaVersionOneAndReopeningKeepsRows) {
    {
        // The inner scope closes this database, so the second one below opens a file that already
        // has its schema and a row instead of creating it.
        AppDatabase db(path());
        EXPECT_FALSE(QFileInfo::exists(path())) << "nothing touches the disk before the first statement";
        EXPECT_EQ(column(db, "PRAGMA user_version"), QStringList{"1"});
        // Names starting with sqlite_ belong to SQLite itself. Ordering by rowid lists the tables
        // in the order they were created.
        EXPECT_EQ(column(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                             "ORDER BY rowid"),
                  (QStringList{"synced_file", "settings"}));
        // The digit that ends each entry is the notnull flag. db_synced_at and file_gzip_bytes
        // have to stay nullable: NULL there means not uploaded yet, and bytes cleared.
        EXPECT_EQ(column(db, "SELECT name || ' ' || type || ' ' || \"notnull\" FROM pragma_table_info('synced_file')"),
                  (QStringList{"id INTEGER 0", "file_name TEXT 1", "file_path TEXT 1", "file_original_size INTEGER 1",
                               "file_compressed_size INTEGER 1", "file_created_at TEXT 1", "file_md5_hash TEXT 1",
                               "db_synced_at TEXT 0", "file_gzip_bytes BLOB 0"}));
        // A dash stands for a column without a default. Without coalesce, joining a NULL default
        // to the text would turn the whole entry into NULL.
        EXPECT_EQ(column(db, "SELECT name || ' ' || type || ' ' || coalesce(dflt_value, '-') "
                             "FROM pragma_table_info('settings')"),
                  (QStringList{"id INTEGER -", "identifier TEXT -", "value TEXT -", "created_at TEXT CURRENT_TIMESTAMP"}));
        // SQLite holds this setting per connection and not in the file, so it has to be switched
        // on each time the database is opened.
        EXPECT_EQ(column(db, "PRAGMA foreign_keys"), QStringList{"1"});
        EXPECT_TRUE(await(db.syncedFileDao().insertFile(sampleFile("a.hpr", "aa"))));
    }
    AppDatabase reopened(path());
    EXPECT_EQ(column(reopened, "SELECT file_name FROM synced_file"), QStringList{"a.hpr"});
    EXPECT_EQ(column(reopened, "PRAGMA user_version"), QStringList{"1"});
}

TEST_F(DatabaseTest, StatementsFailWithTheSqliteErrorWhenTheFileCannotBeOpened) {
    AppDatabase db(dir.filePath(QStringLiteral("missing-folder/db.sqlite")));
    try {
        // Constructing the database did not fail, because the file is opened by the first
        // statement; the error therefore reaches whoever awaits that statement.
        await(db.syncedFileDao().getUnsyncedFileIds());
        FAIL() << "expected an error";
    } catch (const SqliteException &error) {
        // SQLite keeps the primary code in the low byte of an extended one, so the mask accepts
        // each variant of SQLITE_CANTOPEN.
        EXPECT_EQ(error.extendedCode() & 0xFF, SQLITE_CANTOPEN);
    }
}

TEST_F(DatabaseTest, SameNameAndDigestIsStoredOnceAndCountsAsStoredBothTimes) {
    AppDatabase db(path());
    auto &dao = db.syncedFileDao();
    test::ConsoleCapture console;
    EXPECT_TRUE(await(dao.insertFile(sampleFile("a.hpr", "d1"))));
    // Shows that the single message counted below comes from the second insert and not from the
    // first.
    EXPECT_FALSE(console.contains("File already exists: a.hpr"));
    EXPECT_TRUE(await(dao.insertFile(sampleFile("a.hpr", "d1"))));
    EXPECT_EQ(console.count("File already exists: a.hpr"), 1);
    EXPECT_TRUE(await(dao.insertFile(sampleFile("a.hpr", "d2"))));  // new content, same name
    EXPECT_TRUE(await(dao.insertFile(sampleFile("b.hpr", "d1"))));  // same content, new name
    // Four inserts reported success but three rows exist: a row is a duplicate only when name and
    // digest both match.
    EXPECT_EQ(column(db, "SELECT file_name || '/' || file_md5_hash FROM synced_file ORDER BY id"),
              (QStringList{"a.hpr/d1", "a.hpr/d2", "b.hpr/d1"}));
}

TEST_F(DatabaseTest, AnInsertRefusedForAnotherReasonIsFalseAndNamesTheError) {
    AppDatabase db(path());
    await(db.read([](sqlite3 *handle) {
        // The trigger aborts each insert with an error that is not a duplicate key, so the DAO
        // must not mistake it for a file that is already stored.
        execute(handle, "CREATE TRIGGER refuse BEFORE INSERT ON synced_file BEGIN SELECT RAISE(ABORT, 'no'); END");
        return 0;
    }));
    test::ConsoleCapture console;
    EXPECT_FALSE(await(db.syncedFileDao().insertFile(sampleFile("a.hpr", "d1"))));
    EXPECT_EQ(console.lines(), (QStringList{"Error inserting file: a.hpr", "SqliteException"}));

    SyncedFileDto missingName = sampleFile("x", "d1");
    // A null name ends in a different exception from the trigger's, and the line naming the file
    // is not printed for it.
    missingName.fileName = QString();
    console.clear();
    EXPECT_FALSE(await(db.syncedFileDao().insertFile(missingName)));
    EXPECT_EQ(console.lines(), QStringList{"InvalidDataException"});
}

TEST_F(DatabaseTest, ReadingOneFileGivesItsBytesAndAnUnknownIdGivesNothing) {
    AppDatabase db(path());
    auto &dao = db.syncedFileDao();
    SyncedFileDto file = sampleFile("a.hpr", "d1");
    // The explicit length keeps the zero bytes at the end, where the constructor that takes a
    // plain C string would stop.
    file.fileGzipBytes = QByteArray("\x1f\x8b\x00binary\x00", 10);
    await(dao.insertFile(file));
    const auto ids = await(dao.getUnsyncedFileIds());
    ASSERT_EQ(ids.size(), 1);
    const auto stored = await(dao.getFileWithBytesById(ids[0]));
    ASSERT_TRUE(stored);
    // The local record has no id, as the database assigns it on insert; filling it in lets the two
    // records be compared whole.
    file.id = ids[0];
    EXPECT_EQ(*stored, file);
    EXPECT_FALSE(await(dao.getFileWithBytesById(ids[0] + 100)).has_value());
}

TEST_F(DatabaseTest, UploadMarkingListsClearingAndDeletingFollowTheUploadTime) {
    AppDatabase db(path());
    auto &dao = db.syncedFileDao();
    for (const char *name : {"old.hpr", "recent.hpr", "waiting.hpr", "cleared.hpr"})
        await(dao.insertFile(sampleFile(name, "d")));
    // The indices used below count on insertion order: 0 is old.hpr, 1 recent.hpr, 2 waiting.hpr
    // and 3 cleared.hpr.
    const QList<qint64> ids = await(dao.getUnsyncedFileIds());
    ASSERT_EQ(ids.size(), 4);

    const QDateTime now = QDateTime::currentDateTime();
    const qint64 fourteenDays = 14 * 24 * 3600;
    // One second past fourteen days puts old.hpr just before the second cutoff below, while
    // recent.hpr, at thirteen days, stays after it.
    EXPECT_EQ(await(dao.updateFile(now.addSecs(-fourteenDays - 1), ids[0])), 1);
    EXPECT_EQ(await(dao.updateFile(now.addDays(-13).toUTC(), ids[1])), 1); // as the backend reports it
    EXPECT_EQ(await(dao.updateFile(now.addDays(-30), ids[3])), 1);
    EXPECT_EQ(await(dao.getUnsyncedFileIds()), QList<qint64>{ids[2]});
    // Row 2 is recent.hpr, marked with a UTC time. The trailing Z shows that the stored text keeps
    // UTC and is not turned into local time.
    EXPECT_TRUE(column(db, "SELECT db_synced_at FROM synced_file WHERE id = 2").first().endsWith('Z'));

    // Only cleared.hpr, uploaded thirty days ago, lies before this cutoff. The next call's cutoff
    // covers old.hpr too, and would return 2 if a row without bytes were counted again.
    EXPECT_EQ(await(dao.clearBytesUploadedBefore(now.addDays(-25))), 1);
    EXPECT_EQ(await(dao.clearBytesUploadedBefore(now.addSecs(-fourteenDays))), 1) << "already cleared rows count no more";
    EXPECT_EQ(column(db, "SELECT file_name FROM synced_file WHERE file_gzip_bytes IS NULL ORDER BY id"),
              (QStringList{"old.hpr", "cleared.hpr"}));
    const auto cleared = await(dao.getFileWithBytesById(ids[0]));
    // Clearing takes the bytes alone. The row, its upload time and its recorded size of 16 stay,
    // so that size no longer says whether bytes are stored.
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->fileGzipBytes.has_value());
    EXPECT_TRUE(cleared->dbSyncedAt.has_value());
    EXPECT_EQ(cleared->fileCompressedSize, 16);

    // Three rows have an upload time, and they go whether or not they still hold bytes.
    EXPECT_EQ(await(dao.deleteSyncedFiles()), 3);
    EXPECT_EQ(column(db, "SELECT file_name FROM synced_file"), QStringList{"waiting.hpr"});
    EXPECT_EQ(await(dao.deleteAllFiles()), 1);
    EXPECT_TRUE(column(db, "SELECT file_name FROM synced_file").isEmpty());
}

TEST_F(DatabaseTest, UploadTimesCompareAsInstantsWhateverOffsetTheyWereWrittenWith) {
    AppDatabase db(path());
    // The same instant and its neighbours, written in winter time, summer time and UTC.
    await(db.read([](sqlite3 *handle) {
        // In UTC the rows lie at 09:59:59 (10:59:59 less one hour), 10:00:01 (12:00:01 less two),
        // 09:59:59.999 and 10:00:00.001; a time without an offset counts as UTC. Comparing text
        // would fail whichever way the cutoff is written: against 10:00 winter-before would seem
        // too late, and against 12:00 plain-after would seem early enough.
        execute(handle, "INSERT INTO synced_file (file_name, file_path, file_original_size, file_compressed_size, "
                        "file_created_at, file_md5_hash, db_synced_at, file_gzip_bytes) VALUES "
                        "('winter-before', '/', 1, 1, '2024-01-01T00:00:00.000 +01:00', 'a', "
                        "'2024-06-01T10:59:59.000 +01:00', x'00'),"
                        "('summer-after', '/', 1, 1, '2024-01-01T00:00:00.000 +01:00', 'b', "
                        "'2024-06-01T12:00:01.000 +02:00', x'00'),"
                        "('utc-before', '/', 1, 1, '2024-01-01T00:00:00.000 +01:00', 'c', "
                        "'2024-06-01T09:59:59.999Z', x'00'),"
                        "('plain-after', '/', 1, 1, '2024-01-01T00:00:00.000 +01:00', 'd', "
                        "'2024-06-01T10:00:00.001', x'00')");
        return 0;
    }));
    // Noon equals 10:00 UTC only where local time is two hours ahead of UTC on this date, and the
    // expected rows depend on that.
    const QDateTime cutoff(QDate(2024, 6, 1), QTime(12, 0), Qt::LocalTime); // 10:00 UTC
    EXPECT_EQ(await(db.syncedFileDao().clearBytesUploadedBefore(cutoff)), 2);
    EXPECT_EQ(column(db, "SELECT file_name FROM synced_file WHERE file_gzip_bytes IS NULL ORDER BY id"),
              (QStringList{"winter-before", "utc-before"}));
}

TEST_F(DatabaseTest, AWatchDeliversTheListNowAndAfterEveryChangeUntilCancelled) {
    AppDatabase db(path());
    auto &dao = db.syncedFileDao();
    // Each delivery is kept, so that the count can show at the end that none came after the
    // cancel.
    QList<QList<SyncedFileDto>> results;
    auto watch = dao.watchAllFiles([&](const QList<ListedFile> &files) { results.append(records(files)); });
    // The first list comes without a write, here for an empty table. Waiting for it first
    // separates it from the deliveries that the inserts cause.
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 1; }));
    EXPECT_TRUE(results.last().isEmpty());

    SyncedFileDto older = sampleFile("older.hpr", "1");
    SyncedFileDto newer = sampleFile("newer.hpr", "2");
    // The list runs from the newest creation time to the oldest, so this file comes first although
    // it is inserted second.
    newer.fileCreatedAt = older.fileCreatedAt.addDays(1);
    await(dao.insertFile(older));
    await(dao.insertFile(newer));
    // Waits for the content and not for a number of deliveries, since two quick inserts need not
    // arrive as two lists.
    ASSERT_TRUE(test::waitUntil([&] { return results.last().size() == 2; }));
    EXPECT_EQ(results.last()[0].fileName, "newer.hpr");
    EXPECT_EQ(results.last()[1].fileName, "older.hpr");
    EXPECT_FALSE(results.last()[0].fileGzipBytes.has_value()) << "the live list never carries bytes";

    await(dao.updateFile(QDateTime::currentDateTime(), *results.last()[1].id));
    // An upload time does not move a row: older.hpr is still at index 1.
    ASSERT_TRUE(test::waitUntil([&] { return results.last().size() == 2 && results.last()[1].dbSyncedAt; }));

    await(dao.deleteSyncedFiles());
    ASSERT_TRUE(test::waitUntil([&] { return results.last().size() == 1; }));
    EXPECT_EQ(results.last()[0].fileName, "newer.hpr");

    watch.cancel();
    const auto delivered = results.size();
    // A watch made later hears of the same write after the cancelled one would.
    std::optional<qsizetype> laterRows;
    auto later = dao.watchAllFiles([&](const QList<ListedFile> &files) { laterRows = files.size(); });
    ASSERT_TRUE(test::waitUntil([&] { return laterRows == 1; }));
    await(dao.deleteAllFiles());
    ASSERT_TRUE(test::waitUntil([&] { return laterRows == 0; }));
    EXPECT_EQ(results.size(), delivered);
}

TEST_F(DatabaseTest, VacuumShrinksTheFileAfterBytesAreCleared) {
    AppDatabase db(path());
    auto &dao = db.syncedFileDao();
    for (int i = 0; i < 20; ++i)
        await(dao.insertFile(sampleFile(QStringLiteral("f%1.hpr").arg(i), QString::number(i), 100 * 1024)));
    // Only rows with an upload time before the cutoff are cleared, so each file is first marked as
    // uploaded twenty days ago.
    for (qint64 id : await(dao.getUnsyncedFileIds()))
        await(dao.updateFile(QDateTime::currentDateTime().addDays(-20), id));
    // Measured while the file still holds about 2 MB of content, twenty times 100 KB. SQLite keeps
    // freed pages in the file for reuse, so clearing by itself would not make it smaller; the
    // vacuum gives them back.
    const qint64 before = QFileInfo(path()).size();
    EXPECT_EQ(await(dao.clearBytesUploadedBefore(QDateTime::currentDateTime())), 20);
    await(db.vacuum());
    EXPECT_LT(QFileInfo(path()).size(), before / 10);
}

TEST_F(DatabaseTest, TheWatchedListStaysInTheTablesOrderThroughInsertsUpdatesAndDeletes) {
    AppDatabase db(path());
    auto &dao = db.syncedFileDao();
    // Asks the table itself for the right order, newest first and equal times by ascending id, at
    // the moment of each comparison.
    const auto expected = [&] {
        return column(db, "SELECT id FROM synced_file ORDER BY file_created_at DESC, id");
    };
    const auto seen = [](const QList<SyncedFileDto> &files) {
        QStringList ids;
        for (const auto &file : files)
            ids.append(QString::number(*file.id));
        return ids;
    };
    // Enough rows that the first result is read in one pass, in shuffled creation order with ties.
    const QDateTime base(QDate(2024, 3, 1), QTime(12, 0), Qt::LocalTime);
    for (int i = 0; i < 300; ++i) {
        SyncedFileDto file = sampleFile(QStringLiteral("f%1.hpr").arg(i), QString::number(i));
        // 7919 and 250 share no factor, so the first 250 files land on 250 different minutes: file
        // 1 gets minute 7919 % 250 = 169. File 250 starts the cycle again, so the last fifty files
        // each tie with one of the first fifty and are ordered by id.
        file.fileCreatedAt = base.addSecs((i * 7919) % 250 * 60);
        await(dao.insertFile(file));
    }
    QList<SyncedFileDto> latest;
    int results = 0;
    auto watch = dao.watchAllFiles([&](const QList<ListedFile> &files) {
        latest = records(files);
        ++results;
    });
    ASSERT_TRUE(test::waitUntil([&] { return results == 1; }));
    EXPECT_EQ(seen(latest), expected());

    // A few new rows, some between existing ones, and an upload time.
    for (int i = 0; i < 5; ++i) {
        SyncedFileDto file = sampleFile(QStringLiteral("new%1.hpr").arg(i), QString::number(i));
        // The steps are fifty minutes, and the extra thirty seconds put each new file between two
        // of the minutes already taken.
        file.fileCreatedAt = base.addSecs(i * 3000 + 30);
        await(dao.insertFile(file));
    }
    await(dao.updateFile(QDateTime::currentDateTime(), 17));
    ASSERT_TRUE(test::waitUntil([&] {
        // The inserts and the update may arrive in separate lists, so the wait ends only when row
        // 17 has its upload time and all 305 rows are there.
        for (const auto &file : latest)
            if (*file.id == 17)
                return file.dbSyncedAt.has_value() && latest.size() == 305;
        return false;
    }));
    EXPECT_EQ(seen(latest), expected());

    await(dao.deleteSyncedFiles());
    // Row 17 is the only one with an upload time, so exactly one row goes.
    ASSERT_TRUE(test::waitUntil([&] { return latest.size() == 304; }));
    EXPECT_EQ(seen(latest), expected());
}

TEST_F(DatabaseTest, AWatchedListShowsWhatAWriteChangedAndKeepsTheRecordsOfRowsLeftAlone) {
    AppDatabase db(path());
    auto &dao = db.syncedFileDao();
    for (int i = 0; i < 3; ++i) {
        SyncedFileDto file = sampleFile(QStringLiteral("f%1.hpr").arg(i), QString::number(i));
        // Each file is a minute older than the one before, so the list order is f0, f1, f2 and the
        // row renamed below is the middle one.
        file.fileCreatedAt = file.fileCreatedAt.addSecs(-60 * i);
        await(dao.insertFile(file));
    }
    QList<QList<ListedFile>> results;
    auto watch = dao.watchAllFiles([&](const QList<ListedFile> &files) { results.append(files); });
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 1; }));
    const QList<ListedFile> before = results.last();
    ASSERT_EQ(before.size(), 3);

    // Any listed column, however it was written, not only the upload time.
    await(db.write(AppDatabase::syncedFileTable, [](sqlite3 *handle) {
        return Statement(handle, "UPDATE synced_file SET file_name = 'renamed.hpr' WHERE file_name = 'f1.hpr'").execute();
    }));
    ASSERT_TRUE(test::waitUntil([&] { return results.size() == 2; }));
    const QList<ListedFile> renamed = results.last();
    ASSERT_EQ(renamed.size(), 3);
    EXPECT_EQ(renamed[1]->fileName, "renamed.hpr");
    EXPECT_EQ(renamed[1]->id, before[1]->id);
    // The neighbours on both sides still hold the records delivered before the write, so the list
    // replaced only the row that changed.
    EXPECT_TRUE(renamed[0].isSameRecord(before[0]));
    EXPECT_TRUE(renamed[2].isSameRecord(before[2]));

    for (const ListedFile &file : renamed)
        await(dao.updateFile(QDateTime::currentDateTime().addDays(-20), *file->id));
    // Three separate updates can come as one to three deliveries, so the wait looks at the rows
    // and not at the count.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(results.last().cbegin(), results.last().cend(),
                           [](const ListedFile &file) { return file->dbSyncedAt.has_value(); });
    }));
    // Clearing the bytes changes nothing the list shows: it holds the same records.
    const QList<ListedFile> uploaded = results.last();
    const auto delivered = results.size();
    EXPECT_EQ(await(dao.clearBytesUploadedBefore(QDateTime::currentDateTime())), 3);
    // A delivery follows even though nothing visible changed. Without this wait the loop below
    // would compare the uploaded list with itself.
    ASSERT_TRUE(test::waitUntil([&] { return results.size() > delivered; }));
    ASSERT_EQ(results.last().size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(results.last()[i].isSameRecord(uploaded[i])) << i;

    // A DELETE without WHERE, which SQLite may carry out without visiting rows.
    await(dao.deleteAllFiles());
    ASSERT_TRUE(test::waitUntil([&] { return results.last().isEmpty(); }));
}

TEST_F(DatabaseTest, AWatchedListFollowsWritesOfMoreRowsThanAreToldOneByOne) {
    AppDatabase db(path());
    auto &dao = db.syncedFileDao();
    QList<SyncedFileDto> latest;
    int results = 0;
    auto watch = dao.watchAllFiles([&](const QList<ListedFile> &files) {
        latest = records(files);
        ++results;
    });
    ASSERT_TRUE(test::waitUntil([&] { return results == 1; }));
    const auto writeAll = [&](const char *sql) {
        // One statement touches thousands of rows here, so the list has to cope with a single
        // write that changes far more rows than the DAO's own inserts do.
        await(db.write(AppDatabase::syncedFileTable, [sql](sqlite3 *handle) { return Statement(handle, sql).execute(); }));
    };
    const auto paths = [&] {
        QSet<QString> seen;
        for (const SyncedFileDto &file : std::as_const(latest))
            seen.insert(file.filePath);
        return seen;
    };

    // The time repeats every 3600 rows: rows 1 and 3601 both get 12:00:01. The 12000 rows
    // therefore form groups of equal times, and the order is right only if ties fall back to the
    // id.
    writeAll("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) "
             "INSERT INTO synced_file (file_name, file_path, file_original_size, file_compressed_size, "
             "file_created_at, file_md5_hash) "
             "SELECT 'f' || i || '.hpr', '/a', i, 1, printf('2024-03-01T12:%02d:%02d.000 +01:00', i / 60 % 60, i % 60), "
             "'d' || i FROM n");
    ASSERT_TRUE(test::waitUntil([&] { return latest.size() == 12000; }));
    QStringList order;
    for (const SyncedFileDto &file : std::as_const(latest))
        order.append(QString::number(*file.id));
    EXPECT_EQ(order, column(db, "SELECT id FROM synced_file ORDER BY file_created_at DESC, id"));

    writeAll("UPDATE synced_file SET file_path = '/b' WHERE id % 2 = 0");
    // Both paths have to be present before the rows are checked; the loop then shows that the new
    // path went to the even ids and to no others.
    ASSERT_TRUE(test::waitUntil([&] { return paths() == QSet<QString>{"/a", "/b"}; }));
    for (const SyncedFileDto &file : std::as_const(latest))
        ASSERT_EQ(file.filePath, *file.id % 2 == 0 ? "/b" : "/a") << *file.id;

    writeAll("DELETE FROM synced_file WHERE id > 10");
    ASSERT_TRUE(test::waitUntil([&] { return latest.size() == 10; }));
}

TEST_F(DatabaseTest, ARowThatCannotBeReadIsLeftOutOfTheWatchedListAndReportedOnce) {
    // Set up before the database and the watch, so that errors nobody catches are collected from
    // the start; the test reads them at its end.
    test::UncaughtErrors uncaught;
    const QStringList &reported = uncaught.texts;
    AppDatabase db(path());
    auto &dao = db.syncedFileDao();
    await(dao.insertFile(sampleFile("first.hpr", "1")));
    QList<SyncedFileDto> latest;
    auto watch = dao.watchAllFiles([&](const QList<ListedFile> &files) { latest = records(files); });
    ASSERT_TRUE(test::waitUntil([&] { return latest.size() == 1; }));
    const qint64 first = *latest.first().id;

    // A creation time that no longer parses, as a damaged or foreign file may hold.
    await(db.write(AppDatabase::syncedFileTable, [](sqlite3 *handle) {
        // Raw SQL is used because a record passed to the DAO holds a QDateTime and could not carry
        // this text.
        return Statement(handle, "INSERT INTO synced_file (file_name, file_path, file_original_size, "
                                 "file_compressed_size, file_created_at, file_md5_hash) "
                                 "VALUES ('bad.hpr', '/x', 1, 1, 'not a date', '3')")
            .execute();
    }));
    await(dao.insertFile(sampleFile("second.hpr", "2")));
    // A deletion makes the list be built afresh from what the cache holds.
    await(dao.updateFile(QDateTime::currentDateTime(), first));
    await(dao.deleteSyncedFiles());
    ASSERT_TRUE(test::waitUntil([&] { return latest.size() == 1 && latest.first().fileName == "second.hpr"; }))
        << latest.size() << " rows";
    // A row that could not be read must not remain in the list as a blank record without an id.
    for (const SyncedFileDto &file : latest)
        EXPECT_TRUE(file.id.has_value());
    // The bad row was stored before two more writes and a rebuilding of the list, yet its error
    // may appear only once.
    ASSERT_EQ(reported.size(), 1) << reported.join('\n').toStdString();
    EXPECT_TRUE(reported.first().contains("Not a date-time: not a date")) << reported.first().toStdString();
}

TEST_F(DatabaseTest, AWatchedListThatFailedToReadCatchesUpWithTheWritesItMissed) {
    test::UncaughtErrors uncaught;
    const QStringList &reported = uncaught.texts;
    AppDatabase db(path());
    auto &dao = db.syncedFileDao();
    await(dao.insertFile(sampleFile("first.hpr", "1")));
    QList<SyncedFileDto> latest;
    auto watch = dao.watchAllFiles([&](const QList<ListedFile> &files) { latest = records(files); });
    ASSERT_TRUE(test::waitUntil([&] { return latest.size() == 1; }));

    // A row is stored, and the table is out of reach when the list would read it.
    const auto run = [&](const char *sql) {
        // execute takes several statements in one go, so the insert and the rename below belong to
        // one write and the watch cannot read between them.
        await(db.write(AppDatabase::syncedFileTable, [sql](sqlite3 *handle) {
            execute(handle, sql);
            return 0;
        }));
    };
    run("INSERT INTO synced_file (file_name, file_path, file_original_size, file_compressed_size, file_created_at, "
        "file_md5_hash) VALUES ('second.hpr', '/x', 1, 1, '2024-03-01T13:00:00.000 +01:00', '2'); "
        "ALTER TABLE synced_file RENAME TO synced_file_away");
    ASSERT_TRUE(test::waitUntil([&] { return !reported.isEmpty(); }));
    EXPECT_TRUE(reported.first().contains("no such table")) << reported.first().toStdString();
    // This write changes no row. The second file can show up only if the list remembers that its
    // last read failed and makes up for it.
    run("ALTER TABLE synced_file_away RENAME TO synced_file");
    ASSERT_TRUE(test::waitUntil([&] { return latest.size() == 2; })) << latest.size() << " rows";
    // Its creation time is 12:00 UTC. The sample file's is noon local time, which is earlier where
    // local time is ahead of UTC, and the newest file comes first.
    EXPECT_EQ(latest.first().fileName, "second.hpr");
}

#ifndef _WIN32
// Windows finds Documents through the shell, not HOME: its twin is in the
// Win32 platform tests.
TEST(DatabaseFile, IsInTheDocumentsFolderAndCreatesItWhenMissing) {
    QTemporaryDir home;
    const QByteArray previous = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    const QString file = databaseFile();
    // Put back right after the call, so that nothing later in the process sees the temporary
    // folder as its home.
    qputenv("HOME", previous);
    EXPECT_EQ(file, home.filePath(QStringLiteral("Documents/vedurix_uploader_1.db")));
    EXPECT_TRUE(QFileInfo(home.filePath(QStringLiteral("Documents"))).isDir());
}
#endif
