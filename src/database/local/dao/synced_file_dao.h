#pragma once

#include "common/subscription.h"
#include "database/local/dao/listed_file.h"
#include "database/local/dao/synced_file_dto.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <memory>
#include <optional>

namespace vedurix {

class AppDatabase;
class StoredBytesDevice;

// A stored file without its gzip bytes, and whether the row still has them.
struct StoredFileHead {
    SyncedFileDto file;
    bool hasBytes = false;
};

// The only access to the synced_file table.
class SyncedFileDao {
public:
    explicit SyncedFileDao(AppDatabase &database) : database_(database) {}

    // True when stored or stored already (same name and digest), false when the
    // database refused the row for another reason. The gzip bytes are the
    // record's own, or, when gzipFile is given, the fileCompressedSize bytes
    // of that file, copied into the row in pieces; the file must stay until
    // the insert is done.
    QCoro::Task<bool> insertFile(SyncedFileDto file, QString gzipFile = {});

    // Delivers every stored file (without bytes), newest creation time first,
    // now and after every change to the table, until the subscription ends.
    // Files a change left alone keep their very records from one list to the
    // next. A failing query goes to the uncaught-error handler.
    Subscription watchAllFiles(std::function<void(const QList<ListedFile> &)> onList);

    QCoro::Task<QList<qint64>> getUnsyncedFileIds();
    QCoro::Task<std::optional<SyncedFileDto>> getFileWithBytesById(qint64 id);
    QCoro::Task<std::optional<StoredFileHead>> getFileHeadById(qint64 id);
    // The row's gzip bytes, to be read in pieces on one thread at a time
    // (open it there first) instead of being loaded whole.
    std::unique_ptr<StoredBytesDevice> storedBytes(qint64 id) const;
    QCoro::Task<int> updateFile(QDateTime syncedAt, qint64 id);
    QCoro::Task<int> deleteAllFiles();
    // Deletes the rows whose id is at most newestId. Ids only grow, so a row
    // stored after a list that ended at newestId is never among them.
    QCoro::Task<int> deleteFilesUpTo(qint64 newestId);
    QCoro::Task<int> deleteSyncedFiles();
    QCoro::Task<int> clearBytesUploadedBefore(QDateTime cutoff);

private:

    AppDatabase &database_;
};

} // namespace vedurix
