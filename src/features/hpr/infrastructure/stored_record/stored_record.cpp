#include "features/hpr/infrastructure/stored_record/stored_record.h"

#include "features/hpr/infrastructure/digest/md5_digest.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"

#include <QBuffer>
#include <QIODevice>

namespace vedurix {
namespace {
// A piece of the original file: large enough that the compression, not the
// reading, takes the time.
constexpr qsizetype readPiece = qsizetype(1) << 20;
} // namespace

IntakeStoreError tooLargeToStore(qint64 size, qint64 largestFile) {
    return IntakeStoreError(
        QStringLiteral("%1 bytes, more than the %2 bytes a stored file may have").arg(size).arg(largestFile), false);
}

SyncedFileDto compressedRecord(QIODevice &source, QIODevice &compressed, QString fileName, QString folder,
                               QDateTime createdAt, const IntakeStorage &storage) {
    SyncedFileDto record;
    record.fileName = std::move(fileName);
    record.filePath = std::move(folder);
    record.fileCreatedAt = std::move(createdAt);

    Md5Digester digest;
    const qint64 compressedStart = compressed.pos();
    qint64 size = 0;
    try {
        GzipWriter gzip(std::uint32_t(QDateTime::currentSecsSinceEpoch()), [&](const char *data, qsizetype length) {
            if (compressed.write(data, length) != length)
                throw IntakeStoreError(QStringLiteral("the compressed bytes could not be written: ") +
                                           compressed.errorString(),
                                       true);
            // The database would refuse them; better said before all is done.
            if (compressed.pos() - compressedStart > storage.largestCompressed)
                throw IntakeStoreError(QStringLiteral(
                                           "its compressed bytes are more than the %1 bytes a stored file may have")
                                           .arg(storage.largestCompressed),
                                       false);
        });
        QByteArray piece(readPiece, Qt::Uninitialized);
        while (true) {
            const qint64 read = source.read(piece.data(), piece.size());
            if (read < 0)
                throw IntakeError(QStringLiteral("Could not read %1: %2").arg(record.fileName, source.errorString()));
            if (read == 0)
                break;
            size += read;
            if (size > storage.largestFile)
                throw tooLargeToStore(size, storage.largestFile);
            digest.add(piece.constData(), read);
            gzip.write(piece.constData(), read);
        }
        gzip.finish();
    } catch (const ZipError &error) {
        throw IntakeStoreError(QStringLiteral("the compression failed: ") + error.message(), true);
    }
    record.fileOriginalSize = size;
    record.fileMd5Hash = digest.hex();

    if (storage.afterCompressing)
        storage.afterCompressing(compressed);
    record.fileCompressedSize = compressed.pos() - compressedStart;
    if (!compressed.seek(compressedStart))
        throw IntakeStoreError(QStringLiteral("the compressed bytes could not be read back: ") +
                                   compressed.errorString(),
                               true);
    Md5Digester restored;
    try {
        ZipService::decompress(compressed, size,
                               [&restored](const char *data, qsizetype length) { restored.add(data, length); });
    } catch (const ZipError &error) {
        throw IntakeStoreError(QStringLiteral("the compressed bytes do not give back the file: ") + error.message(),
                               true);
    }
    if (restored.hex() != record.fileMd5Hash)
        throw IntakeStoreError(QStringLiteral("the compressed bytes do not give back the file"), true);
    return record;
}

SyncedFileDto storedRecord(const QByteArray &bytes, QString fileName, QString folder, QDateTime createdAt,
                           const IntakeStorage &storage) {
    if (bytes.size() > storage.largestFile)
        throw tooLargeToStore(bytes.size(), storage.largestFile);
    QBuffer source;
    source.setData(bytes);
    source.open(QIODevice::ReadOnly);
    QByteArray gzip;
    QBuffer compressed(&gzip);
    compressed.open(QIODevice::ReadWrite);
    SyncedFileDto record =
        compressedRecord(source, compressed, std::move(fileName), std::move(folder), std::move(createdAt), storage);
    compressed.close();
    gzip.resize(record.fileCompressedSize);
    record.fileGzipBytes = std::move(gzip);
    return record;
}

} // namespace vedurix
