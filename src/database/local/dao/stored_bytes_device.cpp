#include "database/local/dao/stored_bytes_device.h"

#include "database/local/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace vedurix {
namespace {
// A reader waits this long for a writer to finish; a longer one (a
// compaction) fails the read, and the upload or the copy is tried again later.
constexpr int busyMilliseconds = 2000;
} // namespace

StoredBytesDevice::StoredBytesDevice(QString databasePath, qint64 rowId)
    : databasePath_(std::move(databasePath)), rowId_(rowId) {}

StoredBytesDevice::~StoredBytesDevice() { close(); }

bool StoredBytesDevice::open(OpenMode mode) {
    if (mode != ReadOnly) {
        setErrorString(QStringLiteral("The stored bytes can only be read"));
        return false;
    }
    const int rc =
        sqlite3_open_v2(databasePath_.toUtf8().constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        setErrorString(db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    sqlite3_busy_timeout(db_, busyMilliseconds);
    sqlite3_blob *blob = nullptr;
    if (sqlite3_blob_open(db_, "main", AppDatabase::syncedFileTable, "file_gzip_bytes", rowId_, 0, &blob) !=
        SQLITE_OK) {
        // No row, or bytes cleared (NULL), or no database to read.
        setErrorString(
            QStringLiteral("No stored bytes for file %1: %2").arg(rowId_).arg(QString::fromUtf8(sqlite3_errmsg(db_))));
        sqlite3_blob_close(blob);
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    size_ = sqlite3_blob_bytes(blob);
    sqlite3_blob_close(blob);
    offset_ = 0;
    piece_.clear();
    pieceStart_ = 0;
    // Unbuffered: this device keeps its own piece, and its position is offset_.
    return QIODevice::open(ReadOnly | Unbuffered);
}

void StoredBytesDevice::close() {
    if (isOpen())
        QIODevice::close();
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    piece_ = QByteArray();
}

bool StoredBytesDevice::seek(qint64 pos) {
    if (pos < 0 || pos > size_)
        return false;
    offset_ = pos;
    return QIODevice::seek(pos);
}

bool StoredBytesDevice::readPiece() {
    sqlite3_blob *blob = nullptr;
    const auto fail = [this, &blob](const QString &why) {
        setErrorString(QStringLiteral("Could not read the stored bytes of file %1: %2").arg(rowId_).arg(why));
        sqlite3_blob_close(blob);
        return false;
    };
    if (sqlite3_blob_open(db_, "main", AppDatabase::syncedFileTable, "file_gzip_bytes", rowId_, 0, &blob) != SQLITE_OK)
        return fail(QString::fromUtf8(sqlite3_errmsg(db_)));
    // Stored bytes never change; only their clearing or the row's deletion
    // can take them away meanwhile.
    if (sqlite3_blob_bytes(blob) != size_)
        return fail(QStringLiteral("they are gone"));
    const qint64 length = std::min(pieceSize, size_ - offset_);
    piece_.resize(length);
    if (sqlite3_blob_read(blob, piece_.data(), int(length), int(offset_)) != SQLITE_OK) {
        piece_.clear();
        return fail(QString::fromUtf8(sqlite3_errmsg(db_)));
    }
    sqlite3_blob_close(blob);
    pieceStart_ = offset_;
    return true;
}

qint64 StoredBytesDevice::readData(char *data, qint64 maxSize) {
    if (!db_)
        return -1;
    if (offset_ >= size_ || maxSize <= 0)
        return 0;
    if (offset_ < pieceStart_ || offset_ >= pieceStart_ + piece_.size()) {
        if (!readPiece())
            return -1;
    }
    const qint64 count = std::min(maxSize, pieceStart_ + piece_.size() - offset_);
    std::memcpy(data, piece_.constData() + (offset_ - pieceStart_), std::size_t(count));
    offset_ += count;
    return count;
}

} // namespace vedurix
