/*
 * Tests how a file's bytes become a record holding their gzip form, digest, sizes and the facts
 * given by the caller. Most tests go through storedRecord, which takes the bytes in memory; one
 * calls compressedRecord with its own source and target devices. An IntakeStorage passes in size
 * limits and a hook that can swap the compressed bytes before they are accepted. Failures arrive
 * as IntakeStoreError, whose retry flag separates conditions that may pass from those that will
 * not. The last test covers the digest functions, in memory and from a file.
 */
#include "features/hpr/infrastructure/stored_record/stored_record.h"

#include "features/hpr/infrastructure/digest/md5_digest.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"
#include "support/compressed_bytes.h"
#include "support/random_bytes.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

using namespace vedurix;

namespace {

// zlib's own gzip reader, so the stored bytes are checked by something other
// than the code that wrote them.
QByteArray gunzip(const QByteArray &gzip) {
    // The checks in this helper are EXPECT because ASSERT can only be used in functions returning
    // void.
    z_stream stream{};
    // Adding 16 to the window bits makes zlib accept a gzip wrapper only, and check its CRC and
    // length.
    EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(gzip.constData()));
    stream.avail_in = uInt(gzip.size());
    QByteArray out;
    char buffer[16384];
    int result = Z_OK;
    // Runs until inflate reports the end or an error. Input cut short ends it too, since inflate
    // then reports that it can make no progress, and the check below the loop fails.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, int(sizeof buffer - stream.avail_out));
    }
    EXPECT_EQ(result, Z_STREAM_END);
    // inflate stops after one member, so extra bytes behind it would still be counted here.
    EXPECT_EQ(stream.avail_in, 0u) << "one member and nothing after it";
    inflateEnd(&stream);
    return out;
}

TEST(StoredRecord, HoldsTheBytesGzippedWithTheirDigestSizesAndTheGivenFacts) {
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"text", QByteArray("<?xml version=\"1.0\"?><HarvestedProduction><Stem>1</Stem></HarvestedProduction>\n")
                     .repeated(500)},
        {"binary", test::randomBytes(100000, 7)},
    };
    const QDateTime created(QDate(2024, 4, 24), QTime(18, 0));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No storage is passed, so the default limits apply and nothing touches the compressed
        // bytes.
        const SyncedFileDto record =
            storedRecord(c.bytes, QStringLiteral("X.hpr"), QStringLiteral("/harvester"), created);
        EXPECT_EQ(record.fileName, QStringLiteral("X.hpr"));
        EXPECT_EQ(record.filePath, QStringLiteral("/harvester"));
        EXPECT_EQ(record.fileCreatedAt, created);
        // The record is only built here, not yet written to a database, so it carries no sync
        // time.
        EXPECT_FALSE(record.dbSyncedAt.has_value());
        EXPECT_EQ(record.fileOriginalSize, c.bytes.size());
        // The digest is of the original bytes, not the compressed ones, written as lower-case hex.
        EXPECT_EQ(record.fileMd5Hash,
                  QString::fromLatin1(QCryptographicHash::hash(c.bytes, QCryptographicHash::Md5).toHex()));
        ASSERT_TRUE(record.fileGzipBytes.has_value());
        // The compressed size counts the whole member with header and trailer, so it is above zero
        // even for the empty file.
        EXPECT_EQ(record.fileCompressedSize, record.fileGzipBytes->size());
        // Header: gzip, deflate, no flags; extra flags 00 and operating system FF.
        ASSERT_GE(record.fileGzipBytes->size(), 18);
        EXPECT_EQ(record.fileGzipBytes->left(4), QByteArray::fromHex("1f8b0800"));
        EXPECT_EQ(record.fileGzipBytes->mid(8, 2), QByteArray::fromHex("00ff"));
        EXPECT_EQ(gunzip(*record.fileGzipBytes), c.bytes);
    }
}

TEST(StoredRecord, BytesBeyondTheLargestFileAreRefusedForGood) {
    IntakeStorage storage;
    storage.largestFile = 1000;
    // The limit itself is still allowed: 1000 bytes pass and 1001 are refused.
    EXPECT_NO_THROW(storedRecord(QByteArray(1000, 'x'), "A.hpr", "/h", QDateTime::currentDateTime(), storage));
    try {
        storedRecord(QByteArray(1001, 'x'), "A.hpr", "/h", QDateTime::currentDateTime(), storage);
        ADD_FAILURE() << "a record of 1001 bytes was made";
    } catch (const IntakeStoreError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("1001 bytes, more than the 1000 bytes a stored file may have"));
        // The same bytes would be too many on the next try as well.
        EXPECT_FALSE(error.retry());
    }
}

// A compression that goes wrong yields no record: the intake would delete the
// original on its strength.
TEST(StoredRecord, ACompressionThatDoesNotGiveTheBytesBackYieldsNoRecord) {
    // 15 bytes a hundred times, 1500 in all. The case with a part missing therefore compresses
    // 1499 bytes into a gzip stream that is valid in itself.
    const QByteArray bytes = QByteArray("<Stem>7</Stem>\n").repeated(100);
    const struct {
        const char *name;
        std::function<QByteArray(const QByteArray &)> compressed;
        const char *message;
    } cases[] = {
        {"nothing", [](const QByteArray &) { return QByteArray(); },
         "the compressed bytes do not give back the file: Not a gzip stream"},
        {"a part", [](const QByteArray &b) { return ZipService::compress(b.left(b.size() - 1)); },
         "the compressed bytes do not give back the file"},
        {"other bytes of the same size",
         [](const QByteArray &b) {
             // Only the first byte changes, from '<' to 'x'. Size, CRC and trailer all agree with
             // each other, so nothing but a comparison with the original content can find this
             // one.
             QByteArray other = b;
             other[0] = 'x';
             return ZipService::compress(other);
         },
         "the compressed bytes do not give back the file"},
        {"no gzip at all", [](const QByteArray &b) { return b; }, "the compressed bytes do not give back the file: "},
        {"its trailer cut off", [](const QByteArray &b) { return ZipService::compress(b).chopped(8); },
         "the compressed bytes do not give back the file: Truncated gzip trailer"},
        {"a wrong checksum",
         [](const QByteArray &b) {
             QByteArray gzip = ZipService::compress(b);
             // The eighth byte from the end is the first of the CRC. Flipping one bit leaves the
             // data and the length intact.
             gzip[gzip.size() - 8] = char(gzip[gzip.size() - 8] ^ 1);
             return gzip;
         },
         "the compressed bytes do not give back the file: gzip CRC-32 mismatch"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        IntakeStorage storage;
        // The hook captures by reference; that holds because the storage and the call using it
        // both end within this round of the loop.
        storage.afterCompressing = [&](QIODevice &compressed) {
            test::replaceCompressed(compressed, c.compressed(bytes));
        };
        try {
            storedRecord(bytes, "A.hpr", "/h", QDateTime::currentDateTime(), storage);
            ADD_FAILURE() << "a record was made";
        } catch (const IntakeStoreError &error) {
            // Only the start is compared, so a case may leave out the detail that follows. The one
            // without any gzip demands a reason after the colon but not which.
            EXPECT_TRUE(error.message().startsWith(QString::fromLatin1(c.message))) << error.message().toStdString();
            EXPECT_TRUE(error.retry()) << "memory may be freed by the next try";
        }
    }
}

// Compressed bytes that cannot be written, or that outgrow what the database
// keeps, make no record either; only the first may pass on a later try.
TEST(StoredRecord, CompressedBytesThatCannotBeKeptYieldNoRecord) {
    // Random bytes hardly shrink, so the compressed form stays far above the 200000 allowed
    // further down.
    const QByteArray bytes = test::randomBytes(300000, 3);
    QBuffer source;
    source.setData(bytes);
    {
        source.open(QIODevice::ReadOnly);
        QByteArray gzip;
        // A buffer opened for reading only refuses every write, which stands for a target that
        // cannot take the compressed bytes.
        QBuffer readOnly(&gzip);
        readOnly.open(QIODevice::ReadOnly);
        try {
            compressedRecord(source, readOnly, "A.hpr", "/h", QDateTime::currentDateTime());
            ADD_FAILURE() << "a record was made";
        } catch (const IntakeStoreError &error) {
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("the compressed bytes could not be written")))
                << error.message().toStdString();
            EXPECT_TRUE(error.retry());
        }
        source.close();
    }
    IntakeStorage storage;
    // Only the limit on compressed bytes is lowered, so the message must name that one and not the
    // limit on the file.
    storage.largestCompressed = 200000;
    try {
        storedRecord(bytes, "A.hpr", "/h", QDateTime::currentDateTime(), storage);
        ADD_FAILURE() << "a record was made";
    } catch (const IntakeStoreError &error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("its compressed bytes are more than the 200000 bytes a stored file may have"));
        // Unlike a failed write, this is final: compressing the same bytes again would not make
        // them fit.
        EXPECT_FALSE(error.retry());
    }
}

// The stored bytes are those of the whole-buffer compression, whatever the
// pieces the intake reads: the same header, deflate data and trailer.
TEST(StoredRecord, TheBytesAreThoseOfTheWholeBufferCompression) {
    // Nothing, a single byte, 3 MiB that hardly compress and 3780000 bytes that compress very
    // well, so that both small and large inputs are compared.
    QList<QByteArray> inputs = {
        QByteArray(), QByteArray("x"), test::randomBytes(3 << 20, 5),
        QByteArray("<Stem><StemKey>1</StemKey><Latitude>63.81234</Latitude></Stem>\n").repeated(60000)};
    // Real harvest files join the made-up inputs; if the folder has none, the loop adds nothing
    // and the four above remain.
    const QDir shared(QStringLiteral(VEDURIX_SHARED_DATA_DIR "/hpr"));
    for (const QString &name : shared.entryList({QStringLiteral("*.hpr")}, QDir::Files)) {
        QFile file(shared.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        inputs.append(file.readAll());
    }
    for (const QByteArray &input : inputs) {
        SCOPED_TRACE(input.size());
        const SyncedFileDto record = storedRecord(input, "A.hpr", "/h", QDateTime::currentDateTime());
        ASSERT_TRUE(record.fileGzipBytes.has_value());
        const QByteArray stored = *record.fileGzipBytes;
        // The header keeps its time in bytes 4 to 7. Taking it from the record and compressing
        // with the same value lets the two results be compared whole, without depending on the
        // clock.
        const std::uint32_t time = qFromLittleEndian<std::uint32_t>(stored.constData() + 4);
        EXPECT_TRUE(stored == ZipService::compress(input, time));
    }
}

// A handed-off copy is checked by reading both files in pieces; the digest so
// read is the one of the bytes, also across the pieces' edges.
TEST(StoredRecord, AFileReadInPiecesHasTheDigestOfItsBytes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Besides an empty and a tiny file, the sizes lie one byte below 1 MiB, exactly on it and
    // three bytes above, then at 5 MiB.
    for (const int size : {0, 3, (1 << 20) - 1, 1 << 20, (1 << 20) + 3, 5 << 20}) {
        const QByteArray bytes = test::randomBytes(size, 7);
        const QString path = folder.filePath(QStringLiteral("f%1.hpr").arg(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
        // Closing writes out what QFile still buffers; the digest function opens the path on its
        // own and could otherwise miss the end.
        file.close();
        const QString expected = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        EXPECT_EQ(md5DigestOfFile(path), std::optional(expected)) << size;
        EXPECT_EQ(md5Digest(bytes), expected) << size;
    }
    // A missing file gives no digest at all, which keeps it apart from the empty file, whose
    // digest is a normal value.
    EXPECT_EQ(md5DigestOfFile(folder.filePath(QStringLiteral("not there.hpr"))), std::nullopt);
}

} // namespace
