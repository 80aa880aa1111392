#include "features/hpr/infrastructure/stored_record/stored_record.h"

#include "features/hpr/infrastructure/digest/md5_digest.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"

namespace vedurix {

IntakeStoreError tooLargeToStore(qint64 size, qint64 largestFile) {
    return IntakeStoreError(
        QStringLiteral("%1 bytes, more than the %2 bytes a stored file may have").arg(size).arg(largestFile), false);
}

SyncedFileDto storedRecord(const QByteArray &bytes, QString fileName, QString folder, QDateTime createdAt,
                           const IntakeStorage &storage) {
    if (bytes.size() > storage.largestFile)
        throw tooLargeToStore(bytes.size(), storage.largestFile);
    SyncedFileDto record;
    record.fileName = std::move(fileName);
    record.filePath = std::move(folder);
    record.fileOriginalSize = bytes.size();
    record.fileMd5Hash = md5Digest(bytes);
    const QByteArray gzip = storage.compress ? storage.compress(bytes) : ZipService::compress(bytes);
    if (gzip.isEmpty())
        throw IntakeStoreError(QStringLiteral("the compression failed"), true);
    try {
        if (md5Digest(ZipService::decompress(gzip, bytes.size())) != record.fileMd5Hash)
            throw IntakeStoreError(QStringLiteral("the compressed bytes do not give back the file"), true);
    } catch (const ZipError &error) {
        throw IntakeStoreError(QStringLiteral("the compressed bytes do not give back the file: ") + error.message(),
                               true);
    }
    record.fileGzipBytes = gzip;
    record.fileCompressedSize = gzip.size();
    record.fileCreatedAt = std::move(createdAt);
    return record;
}

} // namespace vedurix
