#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <optional>

namespace vedurix {

// One stored file as the rest of the program sees it.
struct SyncedFileDto {
    std::optional<qint64> id;
    QString fileName;
    QString filePath; // the folder that held the file
    qint64 fileOriginalSize = 0;
    qint64 fileCompressedSize = 0;
    QDateTime fileCreatedAt; // local time
    QString fileMd5Hash;     // 32 lower-case hexadecimal digits
    std::optional<QDateTime> dbSyncedAt;
    std::optional<QByteArray> fileGzipBytes; // absent once cleared, and in the live list

    bool operator==(const SyncedFileDto &) const = default;
};

size_t qHash(const SyncedFileDto &file, size_t seed = 0) noexcept;

} // namespace vedurix
