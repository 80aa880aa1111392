/*
 * Checks that compressed bytes copied from a file on disk into a synced_file row come back
 * unchanged, read whole or through a seekable device. The fixture owns a temporary folder and one
 * database inside it; its helpers write a source file, insert a record pointing at it and return
 * the row's id, which the tests hand to the DAO to open a device. The failure cases cover a row
 * without bytes, a missing row, a row deleted while its device is open, and a source file that is
 * too short or absent.
 */
#include "common/joined_device.h"
#include "database/local/dao/stored_bytes_device.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "support/async.h"
#include "support/console_capture.h"
#include "support/random_bytes.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vedurix {
namespace {
using test::await;

class StoredBytesTest : public ::testing::Test {
protected:
    // The compressed size is a parameter because the copy is held against it: claiming one byte
    // more than the file has is how a test provokes a short copy. The digest is the same in each
    // record, so the name alone keeps two rows apart.
    SyncedFileDto record(const QString &name, qint64 compressedSize) {
        SyncedFileDto file;
        file.fileName = name;
        file.filePath = QStringLiteral("/harvester");
        file.fileOriginalSize = 1;
        file.fileCompressedSize = compressedSize;
        file.fileCreatedAt = QDateTime(QDate(2024, 5, 1), QTime(10, 0));
        file.fileMd5Hash = QString(32, QLatin1Char('a'));
        return file;
    }
    QString writeFile(const QByteArray &bytes) {
        // The counter gives each call its own path, gzip1, gzip2 and so on. The QFile is closed
        // when the function returns, so the bytes are flushed before the insert opens the path.
        QString path = dir.filePath(QStringLiteral("gzip%1").arg(++files));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Inserts bytes as the intake does, from a file; the row's id.
    qint64 insertFromFile(const QString &name, const QByteArray &bytes) {
        EXPECT_TRUE(await(database.syncedFileDao().insertFile(record(name, bytes.size()), writeFile(bytes))));
        // Relies on the list of unsynced ids ending with the latest insert; an empty list gives
        // -1.
        const QList<qint64> ids = await(database.syncedFileDao().getUnsyncedFileIds());
        return ids.isEmpty() ? -1 : ids.last();
    }

    // Declared before the database, so it is destroyed after it and the folder outlives the open
    // file.
    QTemporaryDir dir;
    AppDatabase database{dir.filePath(QStringLiteral("files.db"))};
    int files = 0;
};

TEST_F(StoredBytesTest, BytesCopiedFromAFileAreReadBackInPiecesAndAfterSeeks) {
    // More than one of the device's pieces, ending inside the last.
    const QByteArray bytes = test::randomBytes(int(StoredBytesDevice::pieceSize * 2 + 12345), 11);
    const qint64 id = insertFromFile(QStringLiteral("a.hpr"), bytes);
    EXPECT_EQ(await(database.syncedFileDao().getFileWithBytesById(id))->fileGzipBytes, std::optional(bytes));
    const auto head = await(database.syncedFileDao().getFileHeadById(id));
    ASSERT_TRUE(head.has_value());
    EXPECT_TRUE(head->hasBytes);
    EXPECT_FALSE(head->file.fileGzipBytes.has_value());

    std::unique_ptr<StoredBytesDevice> device = database.syncedFileDao().storedBytes(id);
    ASSERT_TRUE(device->open(QIODevice::ReadOnly)) << device->errorString().toStdString();
    EXPECT_EQ(device->size(), bytes.size());
    QByteArray read;
    while (!device->atEnd()) {
        const QByteArray piece = device->read(100000);
        // An empty piece before the end would keep this loop going forever, so it ends the test.
        ASSERT_FALSE(piece.isEmpty());
        read += piece;
    }
    EXPECT_TRUE(read == bytes);
    // Backwards, across a piece's edge, and to the end.
    for (const qint64 at : {StoredBytesDevice::pieceSize - 10, qint64(5), qint64(bytes.size()) - 3}) {
        // The first position takes ten bytes from each side of a piece's edge. The last leaves
        // only three bytes, and mid() is cut short in the same way as the read.
        ASSERT_TRUE(device->seek(at));
        EXPECT_TRUE(device->read(20) == bytes.mid(at, 20)) << at;
    }

    // Between the lines of a form, as an upload sends it, and again from the start.
    JoinedDevice joined("head-", std::move(device), "-tail");
    ASSERT_TRUE(joined.open(QIODevice::ReadOnly));
    EXPECT_EQ(joined.size(), bytes.size() + 10);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(joined.seek(0));
        QByteArray body;
        while (!joined.atEnd())
            body += joined.read(3 << 20);
        EXPECT_TRUE(body == "head-" + bytes + "-tail") << round;
    }
}

TEST_F(StoredBytesTest, NoBytesNoRowOrARowGoneMidwayFailTheDevice) {
    const qint64 id = insertFromFile(QStringLiteral("a.hpr"), test::randomBytes(1000, 1));
    const qint64 cleared = insertFromFile(QStringLiteral("b.hpr"), test::randomBytes(1000, 2));
    await(database.write("synced_file", [cleared](sqlite3 *db) {
        Statement(db, "UPDATE synced_file SET file_gzip_bytes = NULL WHERE id = ?").bind(1, cleared).execute();
    }));
    EXPECT_FALSE(await(database.syncedFileDao().getFileHeadById(cleared))->hasBytes);
    EXPECT_FALSE(database.syncedFileDao().storedBytes(cleared)->open(QIODevice::ReadOnly));
    EXPECT_FALSE(database.syncedFileDao().storedBytes(id + 100)->open(QIODevice::ReadOnly));

    std::unique_ptr<StoredBytesDevice> device = database.syncedFileDao().storedBytes(id);
    ASSERT_TRUE(device->open(QIODevice::ReadOnly));
    // The row vanishes after a successful open, so the read itself has to report the loss: -1 is
    // QIODevice's failure result.
    await(database.syncedFileDao().deleteAllFiles());
    char buffer[10];
    EXPECT_EQ(device->read(buffer, sizeof buffer), -1);
}

// A copy cut short leaves no row behind: the intake would take a row with
// part of its bytes for the stored file, and delete the original.
TEST_F(StoredBytesTest, ACopyFromAShortFileLeavesNoRow) {
    test::ConsoleCapture console;
    const QByteArray bytes = test::randomBytes(5000, 3);
    // The record claims 5001 bytes while the file holds 5000.
    EXPECT_FALSE(await(
        database.syncedFileDao().insertFile(record(QStringLiteral("a.hpr"), bytes.size() + 1), writeFile(bytes))));
    EXPECT_FALSE(await(database.syncedFileDao().insertFile(record(QStringLiteral("b.hpr"), 10),
                                                           dir.filePath(QStringLiteral("not there")))));
    EXPECT_TRUE(await(database.syncedFileDao().getUnsyncedFileIds()).isEmpty());
    // The same name and digest again counts as stored, as with bytes in memory.
    insertFromFile(QStringLiteral("c.hpr"), bytes);
    EXPECT_TRUE(
        await(database.syncedFileDao().insertFile(record(QStringLiteral("c.hpr"), bytes.size()), writeFile(bytes))));
    EXPECT_EQ(await(database.syncedFileDao().getUnsyncedFileIds()).size(), 1);
}

} // namespace
} // namespace vedurix
