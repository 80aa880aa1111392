/*
 * Checks how SaveCopyCubit writes the unpacked content of a stored row to a chosen path. Each test
 * inserts a row into a temporary SQLite database, in some cases changes its bytes by SQL, awaits
 * saveCopy and reads the outcome from the cubit's state. A failure is reported as damaged content,
 * as nothing available to save, or as a failed write. A damaged row must leave an existing file at
 * the destination as it was.
 */
#include "features/hpr/application/save_copy/save_copy_cubit.h"

#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"
#include "support/async.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace vedurix::test {
namespace {

class SaveCopyTest : public ::testing::Test {
protected:
    SaveCopyTest() : database(dir.filePath(QStringLiteral("db.sqlite"))), cubit(database) {}

    // Takes the largest unsynced id as that of the new row, so the order of the list does not
    // matter. This works as long as ids grow and the new row is unsynced; an empty list gives -1.
    qint64 insert(const QString &name, const QByteArray &content, std::optional<QString> md5 = std::nullopt) {
        SyncedFileDto file = storedRecord(content, name, dir.path(), QDateTime::currentDateTime());
        // A digest that does not match stands for a damaged record.
        if (md5)
            file.fileMd5Hash = *md5;
        EXPECT_TRUE(await(database.syncedFileDao().insertFile(file)));
        const auto ids = await(database.syncedFileDao().getUnsyncedFileIds());
        return ids.isEmpty() ? -1 : *std::max_element(ids.begin(), ids.end());
    }
    // Writes the column directly, past the DAO, so that a row can hold bytes which no longer fit
    // its recorded digest. Without bytes it stores NULL, while the rest of the row, such as its
    // name, remains.
    void setBytes(qint64 id, const std::optional<QByteArray> &bytes) {
        await(database.write("synced_file", [id, bytes](sqlite3 *db) {
            sqlite3_stmt *statement = nullptr;
            sqlite3_prepare_v2(db, "UPDATE synced_file SET file_gzip_bytes = ? WHERE id = ?", -1, &statement, nullptr);
            // SQLITE_TRANSIENT makes SQLite take its own copy of the blob. Parameters are numbered
            // from 1.
            if (bytes)
                sqlite3_bind_blob(statement, 1, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
            else
                sqlite3_bind_null(statement, 1);
            sqlite3_bind_int64(statement, 2, id);
            // The result is kept because the statement has to be finalized before the write can
            // return it.
            const int result = sqlite3_step(statement);
            sqlite3_finalize(statement);
            return result;
        }));
    }
    std::optional<SyncedFileDto> row(qint64 id) { return await(database.syncedFileDao().getFileWithBytesById(id)); }
    QString target(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }

    // The folder comes first because the database file lies in it, and the cubit last because it
    // uses the database. Destruction runs the other way round.
    QTemporaryDir dir;
    AppDatabase database;
    SaveCopyCubit cubit;
};

TEST_F(SaveCopyTest, WritesTheOriginalAndLeavesTheRowAsItWas) {
    QByteArray content;
    // Each line has 33 fixed characters plus the digits of its number, 748,890 bytes in all, so a
    // copy that ends after a first block would be noticed.
    for (int i = 0; i < 20000; ++i)
        content += "<Stem><StemKey>" + QByteArray::number(i) + "</StemKey></Stem>\n";
    const qint64 id = insert(QStringLiteral("a.hpr"), content);
    const auto before = row(id);
    await(cubit.saveCopy(id, target("copy.hpr")));
    const auto *saved = std::get_if<SaveCopySaved>(&cubit.state());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->fileName, QStringLiteral("a.hpr"));
    {
        // Closed again before the next save: Windows replaces no file that is open.
        QFile copy(target("copy.hpr"));
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), content);
    }
    EXPECT_EQ(row(id), before);

    // Saving it again to the same place is a new outcome for the listeners.
    int outcomes = 0;
    auto listening = cubit.listen([&](const SaveCopyState &state) { outcomes += std::holds_alternative<SaveCopySaved>(state); });
    await(cubit.saveCopy(id, target("copy.hpr")));
    // This saved state names the same file as the one before. If the cubit dropped states equal to
    // the current one, the count would stay at 0 and the user would see no answer to the second
    // save.
    EXPECT_EQ(outcomes, 1);
}

// One way to damage a row. Either the function changes the gzip bytes, or it returns them as they
// are and the row gets a digest that does not fit.
struct DamageCase {
    const char *what;
    std::function<QByteArray(QByteArray)> damage; // of the stored gzip bytes
    bool wrongDigest;
};

TEST_F(SaveCopyTest, RefusesADamagedRowWithoutTouchingTheDestination) {
    const QByteArray content = QByteArray("<HarvestedProduction>").repeated(500);
    const DamageCase cases[] = {
        {"digest recorded for other content", [](QByteArray gzip) { return gzip; }, true},
        {"a flipped byte in the deflate data",
         [](QByteArray gzip) {
             // A gzip header without optional fields takes 10 bytes, so index 20 lies behind it,
             // in the compressed data.
             gzip[20] = char(gzip[20] ^ 0x5a);
             return gzip;
         },
         false},
        {"cut short", [](QByteArray gzip) { return gzip.left(gzip.size() / 2); }, false},
        {"a changed length in the trailer",
         [](QByteArray gzip) {
             // Gzip ends with the original length in four bytes, lowest first. For the 10,500
             // bytes here the last one is 0; flipping its lowest bit adds 2^24 and announces
             // 16,787,716 bytes.
             gzip[gzip.size() - 1] = char(gzip[gzip.size() - 1] ^ 0x01);
             return gzip;
         },
         false},
    };
    int n = 0;
    for (const DamageCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("d%1.hpr").arg(++n);
        // 32 characters is the length of an MD5 digest in hex, so the value has the right form and
        // fails only by not matching the content.
        const qint64 id = insert(name, content, c.wrongDigest ? std::optional(QString(32, QLatin1Char('b'))) : std::nullopt);
        setBytes(id, c.damage(ZipService::compress(content)));
        const QString destination = dir.filePath(name + QStringLiteral(".copy"));
        // An existing file at the destination stays as it was.
        QFile existing(destination);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("earlier");
        existing.close();

        await(cubit.saveCopy(id, destination));
        const auto *failed = std::get_if<SaveCopyFailed>(&cubit.state());
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->reason, SaveCopyFailure::damaged);
        EXPECT_EQ(failed->fileName, name);
        ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
        EXPECT_EQ(existing.readAll(), QByteArray("earlier"));
        existing.close();
        // The pattern also matches a destination name with something appended. After case n there
        // are n destinations, so one file more would be a leftover.
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("*.copy*")}, QDir::Files).size(), n) << "no temporary left";
    }
}

TEST_F(SaveCopyTest, ClearedBytesOrAMissingRowAreUnavailable) {
    const qint64 id = insert(QStringLiteral("old.hpr"), "old");
    setBytes(id, std::nullopt);
    await(cubit.saveCopy(id, target("old.hpr.copy")));
    ASSERT_TRUE(std::holds_alternative<SaveCopyFailed>(cubit.state()));
    EXPECT_EQ(std::get<SaveCopyFailed>(cubit.state()).reason, SaveCopyFailure::unavailable);
    // The row still exists without its bytes, so the failure can name the file.
    EXPECT_EQ(std::get<SaveCopyFailed>(cubit.state()).fileName, QStringLiteral("old.hpr"));

    await(cubit.saveCopy(id + 100, target("none.copy")));
    EXPECT_EQ(std::get<SaveCopyFailed>(cubit.state()).reason, SaveCopyFailure::unavailable);
    EXPECT_FALSE(QFile::exists(target("old.hpr.copy")));
    EXPECT_FALSE(QFile::exists(target("none.copy")));
}

TEST_F(SaveCopyTest, AnUnwritableDestinationFailsWithTheReason) {
    const qint64 id = insert(QStringLiteral("a.hpr"), "a");
    // The missing folders are not created; the save fails instead.
    await(cubit.saveCopy(id, dir.filePath(QStringLiteral("no/such/folder/a.hpr"))));
    const auto *failed = std::get_if<SaveCopyFailed>(&cubit.state());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->reason, SaveCopyFailure::failed);
    EXPECT_FALSE(failed->detail.isEmpty());
    // The count has to go back to zero after a failed save too, not just after a good one.
    EXPECT_EQ(cubit.savesInProgress(), 0);
}

} // namespace
} // namespace vedurix::test
