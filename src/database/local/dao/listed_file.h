#pragma once

#include "database/local/dao/synced_file_dto.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>

#include <array>
#include <optional>

namespace vedurix {

// One stored file of the live list, in a fraction of a SyncedFileDto's memory:
// the list holds every file stored since the history was last cleared, a
// hundred thousand and more, while the screen shows a dozen. The texts stay
// as the table holds them (UTF-8), turned into a QString or QDateTime only
// when one row is read; the digest is kept as its 16 bytes and the folder,
// the same for nearly every file, as a string the rows share.
//
// A record is shared and never changes, so handing on a list of 100,000
// files copies pointers, not records, and two lists that hold the same
// records compare without looking inside them.
class ListedFile {
public:
    // A folder's path that many records hold at the cost of a pointer each.
    class Folder {
    public:
        Folder() = default;
        explicit Folder(const QString &path);
        const QString &path() const;

    private:
        struct Data : QSharedData {
            QString path;
        };
        QExplicitlySharedDataPointer<Data> d_;
    };

    // A row as the list query reads it: the texts as stored. The views need
    // only last for the constructor.
    struct StoredRow {
        qint64 id = 0;
        QByteArrayView fileName;
        Folder filePath;
        qint64 fileOriginalSize = 0;
        qint64 fileCompressedSize = 0;
        QByteArrayView fileCreatedAt; // a text decodeDateTime reads
        QByteArrayView fileMd5Hash;
        std::optional<QDateTime> dbSyncedAt;
    };

    explicit ListedFile(const StoredRow &row);
    // Keeps the creation time as its stored text, so it reads back as the
    // same instant on the local clock, as it would after a trip through the
    // table.
    explicit ListedFile(const SyncedFileDto &file);

    std::optional<qint64> id() const;
    QString fileName() const;
    qint64 fileOriginalSize() const { return record_->originalSize; }
    QDateTime fileCreatedAt() const;
    // The creation time's stored text, which orders the list.
    QByteArrayView fileCreatedAtText() const;
    std::optional<QDateTime> dbSyncedAt() const;
    // The upload time's instant, for going over every row without making a
    // QDateTime each; an invalid time as the earliest.
    std::optional<qint64> dbSyncedAtMsecs() const;

    // The whole record, made on each call.
    SyncedFileDto operator*() const;

    // file->dbSyncedAt reads a member of the whole record, made for that one
    // expression: fine for a row, costly over every row of a long list.
    class Whole {
    public:
        const SyncedFileDto *operator->() const { return &file_; }

    private:
        friend class ListedFile;
        explicit Whole(SyncedFileDto file) : file_(std::move(file)) {}
        SyncedFileDto file_;
    };
    Whole operator->() const { return Whole(**this); }

    bool isSameRecord(const ListedFile &other) const { return record_ == other.record_; }
    // The same stored values.
    bool operator==(const ListedFile &other) const;

private:
    enum class Time : quint8 { none, invalid, utc, offset };

    // Fixed fields, then the texts: name, creation time, and the digest when
    // it is not 32 lower-case hexadecimal digits.
    struct Record : QSharedData {
        Time syncedKind = Time::none;
        bool hasId = false;
        bool md5Packed = false;
        qint32 syncedOffset = 0;
        quint32 nameSize = 0;
        quint32 createdSize = 0;
        quint32 md5TextSize = 0;
        qint64 id = 0;
        qint64 originalSize = 0;
        qint64 compressedSize = 0;
        qint64 syncedMsecs = 0;
        Folder filePath;
        std::array<quint8, 16> md5{};

        const char *texts() const { return reinterpret_cast<const char *>(this + 1); }
        char *texts() { return reinterpret_cast<char *>(this + 1); }
        // Made by ListedFile with room for the texts behind it.
        static void operator delete(void *record) { ::operator delete(record); }
    };

    ListedFile(QByteArrayView name, QByteArrayView createdAt, QByteArrayView md5);
    void setSyncedAt(const std::optional<QDateTime> &syncedAt);

    QExplicitlySharedDataPointer<Record> record_;
};

} // namespace vedurix
