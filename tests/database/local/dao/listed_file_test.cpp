/*
 * Checks that a ListedFile, the list's form of a file row, expands to the same SyncedFileDto as
 * the full read path gives. The first test inserts rows with plain SQL, receives them through
 * watchAllFiles and compares each with what getFileHeadById returns for its id. The second builds
 * ListedFiles from records made in code, dereferences them and compares the result with the
 * source. Times go through a stricter comparison than ==, which expectSameRecord shares with the
 * tests.
 */
#include "database/local/dao/listed_file.h"

#include "database/local/connection/native.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "support/async.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

using namespace vedurix;
using vedurix::test::await;

namespace {
// What the list shows of a time, and what tells two equal instants apart.
void expectSameTime(const QDateTime &listed, const QDateTime &whole) {
    EXPECT_EQ(listed.isValid(), whole.isValid());
    // Two invalid times count as the same, and have no instant or offset worth comparing.
    if (!whole.isValid())
        return;
    // QDateTime's == looks at the instant alone: 10:15 at +02:00 equals 08:15 UTC. The spec, the
    // offset and the written text are therefore checked one by one.
    EXPECT_EQ(listed.toMSecsSinceEpoch(), whole.toMSecsSinceEpoch());
    EXPECT_EQ(listed.timeSpec(), whole.timeSpec());
    EXPECT_EQ(listed.offsetFromUtc(), whole.offsetFromUtc());
    EXPECT_EQ(QLocale::c().toString(listed, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
              QLocale::c().toString(whole, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
}

// An ASSERT in here leaves only this helper, so the calling test goes on to its next check.
void expectSameRecord(const SyncedFileDto &listed, const SyncedFileDto &whole) {
    EXPECT_EQ(listed.id, whole.id);
    EXPECT_EQ(listed.fileName, whole.fileName);
    EXPECT_EQ(listed.filePath, whole.filePath);
    EXPECT_EQ(listed.fileOriginalSize, whole.fileOriginalSize);
    EXPECT_EQ(listed.fileCompressedSize, whole.fileCompressedSize);
    EXPECT_EQ(listed.fileMd5Hash, whole.fileMd5Hash);
    expectSameTime(listed.fileCreatedAt, whole.fileCreatedAt);
    // Must stop on a mismatch, since the next step dereferences both values.
    ASSERT_EQ(listed.dbSyncedAt.has_value(), whole.dbSyncedAt.has_value());
    if (whole.dbSyncedAt)
        expectSameTime(*listed.dbSyncedAt, *whole.dbSyncedAt);
    // A listed record is expected to come without the file's compressed content.
    EXPECT_FALSE(listed.fileGzipBytes.has_value());
}

// One row of synced_file, bound as text exactly as written here. Among the digests, one has 31
// digits and another has 32 characters but ends in g, so neither length nor most of the characters
// is enough to tell a digest.
struct StoredCase {
    const char *name;
    const char *folder;
    const char *createdAt;
    const char *md5;
    const char *syncedAt; // null for not uploaded
};

// Texts as the table may hold them: the program's own form, the forms around
// it that the reader takes, digests that are not 32 lower-case digits, names
// beyond ASCII, another folder.
const StoredCase storedCases[] = {
    {"Skordare7_000001.hpr", "C:/Skordare/Produktion", "2024-05-01T10:15:00.000 +02:00",
     "0123456789abcdef0123456789abcdef", nullptr},
    {"Skördare_åäö ÅÄÖ.hpr", "C:/Skordare/Produktion", "2024-05-01T10:15:00.000 +02:00",
     "0123456789ABCDEF0123456789ABCDEF", "2024-05-02T08:00:00.000 +02:00"},
    {"utc.hpr", "C:/Skordare/Produktion", "2024-01-15T09:30:00Z", "not a digest", "2024-01-15T10:00:00.123Z"},
    {"no-offset.hpr", "D:/Andra mappen/ö", "2024-10-27 02:30", "", "2024-10-27T02:30:00.000 -05:00"},
    {"", "C:/Skordare/Produktion", "2024-03-31T02:30:00.123456 +01:00", "0123456789abcdef0123456789abcde",
     "2024-03-31T03:30:00.000 +02:00"},
    {"short-digest.hpr", "", "1999-12-31T23:59:59.999 +00:30", "0123456789abcdef0123456789abcdeg", nullptr},
};
} // namespace

// The list reads its rows in its own compact way; each must come back as the
// whole record read from the same row.
TEST(ListedFile, EveryStoredRowReadsBackAsItsWholeRecord) {
    // Declared before the database so that it is destroyed after it, and the file is closed before
    // its folder is removed.
    QTemporaryDir dir;
    AppDatabase database(dir.filePath(QStringLiteral("db.sqlite")));
    await(database.write(AppDatabase::syncedFileTable, [](sqlite3 *db) {
        for (const StoredCase &c : storedCases) {
            // The original size is above 4294967295, so a list that kept it in 32 bits would
            // differ from the whole record.
            Statement insert(db, "INSERT INTO synced_file (file_name, file_path, file_original_size, "
                                 "file_compressed_size, file_created_at, file_md5_hash, db_synced_at) "
                                 "VALUES (?, ?, 123456789012, 42, ?, ?, ?)");
            // The fifth value is absent, not an empty text, when syncedAt is null; that keeps a
            // file never uploaded apart from one with an unreadable time.
            insert.bind(1, QString::fromUtf8(c.name))
                .bind(2, QString::fromUtf8(c.folder))
                .bind(3, QString::fromUtf8(c.createdAt))
                .bind(4, QString::fromUtf8(c.md5))
                .bind(5, c.syncedAt ? std::optional(QString::fromUtf8(c.syncedAt)) : std::nullopt);
            insert.execute();
        }
    }));
    auto &dao = database.syncedFileDao();
    QList<ListedFile> listed;
    auto watch = dao.watchAllFiles([&](const QList<ListedFile> &files) { listed = files; });
    // Waits for the full count, because the loop below would pass without a single check on an
    // empty list.
    ASSERT_TRUE(test::waitUntil([&] { return listed.size() == qsizetype(std::size(storedCases)); }));

    for (const ListedFile &file : listed) {
        ASSERT_TRUE(file.id().has_value());
        const auto whole = await(dao.getFileHeadById(*file.id()));
        ASSERT_TRUE(whole.has_value());
        SCOPED_TRACE(whole->file.fileName.toStdString());
        // Dereferencing rebuilds the whole record, while the accessors below answer for single
        // fields. Both ways must agree with the same stored row.
        expectSameRecord(*file, whole->file);
        EXPECT_EQ(file.fileName(), whole->file.fileName);
        EXPECT_EQ(file.fileOriginalSize(), whole->file.fileOriginalSize);
        expectSameTime(file.fileCreatedAt(), whole->file.fileCreatedAt);
        EXPECT_EQ(file.dbSyncedAt().has_value(), whole->file.dbSyncedAt.has_value());
        // The milliseconds must be there exactly when the upload time is.
        EXPECT_EQ(file.dbSyncedAtMsecs().has_value(), whole->file.dbSyncedAt.has_value());
        if (whole->file.dbSyncedAt) {
            EXPECT_EQ(*file.dbSyncedAtMsecs(), whole->file.dbSyncedAt->toMSecsSinceEpoch());
        }
    }
}

// A record made in code, as tests and callers make them, gives back what it was made from.
TEST(ListedFile, ARecordMadeFromAFileGivesThatFileBack) {
    SyncedFileDto plain;
    plain.id = 7;
    plain.fileName = QStringLiteral("Skördare_1.hpr");
    plain.filePath = QStringLiteral("/harvester/out");
    plain.fileOriginalSize = 4096;
    plain.fileCompressedSize = 1024;
    plain.fileCreatedAt = QDateTime(QDate(2024, 3, 1), QTime(12, 0, 5, 250), Qt::LocalTime);
    plain.fileMd5Hash = QStringLiteral("ffeeddccbbaa99887766554433221100");
    // The variants cover what a compact form could lose: a UTC upload time, then a missing id, a
    // digest that is no hexadecimal text and an upload time at a fixed offset. 06:00 at +03:00
    // must not come back as 03:00 UTC, although the instant is the same.
    SyncedFileDto uploadedUtc = plain;
    uploadedUtc.dbSyncedAt = QDateTime(QDate(2024, 3, 2), QTime(6, 0), Qt::UTC);
    SyncedFileDto uploadedOffset = plain;
    uploadedOffset.id.reset();
    uploadedOffset.fileMd5Hash = QStringLiteral("Not A Digest");
    uploadedOffset.dbSyncedAt = QDateTime(QDate(2024, 7, 2), QTime(6, 0), Qt::OffsetFromUTC, 3 * 3600);
    SyncedFileDto empty;
    // Present but invalid, which is another state than no upload time at all.
    empty.dbSyncedAt = QDateTime();

    for (const SyncedFileDto &file : {plain, uploadedUtc, uploadedOffset, empty}) {
        SCOPED_TRACE(file.fileMd5Hash.toStdString());
        const ListedFile listed(file);
        const SyncedFileDto back = *listed;
        EXPECT_EQ(back, file);
        EXPECT_EQ(back.fileMd5Hash, file.fileMd5Hash);
        EXPECT_EQ(back.fileCreatedAt.isValid(), file.fileCreatedAt.isValid());
        if (file.fileCreatedAt.isValid()) {
            // Equal instants could still show different clock times, so the text is compared as
            // well.
            EXPECT_EQ(QLocale::c().toString(back.fileCreatedAt, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                      QLocale::c().toString(file.fileCreatedAt, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
        }
        if (file.dbSyncedAt && file.dbSyncedAt->isValid())
            expectSameTime(*back.dbSyncedAt, *file.dbSyncedAt);
        EXPECT_EQ(listed->fileName, file.fileName);
        // The right side is a second object built from the same record, so equality has to go by
        // content and not by identity.
        EXPECT_EQ(listed, ListedFile(file)) << "equal values, other records";
    }
    // Each of these differs from plain in a single field, the size by just one byte (1024 and
    // 1025), so equality may leave none of those fields out.
    SyncedFileDto renamed = plain;
    renamed.fileName = QStringLiteral("Skördare_2.hpr");
    SyncedFileDto resized = plain;
    resized.fileCompressedSize = 1025;
    SyncedFileDto moved = plain;
    moved.filePath = QStringLiteral("/harvester/in");
    for (const SyncedFileDto &other : {renamed, resized, moved, uploadedUtc})
        EXPECT_FALSE(ListedFile(plain) == ListedFile(other));
}
