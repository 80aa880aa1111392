#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include <memory>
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

// One stored file of the live list. The record is shared and never changes,
// so handing on a list of 100,000 files copies pointers, not records, and
// two lists that hold the same records compare without looking inside them.
class ListedFile {
public:
    explicit ListedFile(SyncedFileDto file) : file_(std::make_shared<const SyncedFileDto>(std::move(file))) {}

    const SyncedFileDto &operator*() const { return *file_; }
    const SyncedFileDto *operator->() const { return file_.get(); }

    bool isSameRecord(const ListedFile &other) const { return file_ == other.file_; }
    bool operator==(const ListedFile &other) const { return isSameRecord(other) || *file_ == *other.file_; }

private:
    std::shared_ptr<const SyncedFileDto> file_;
};

} // namespace vedurix
