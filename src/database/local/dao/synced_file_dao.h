#pragma once

#include "common/subscription.h"
#include "database/local/dao/synced_file_dto.h"

#include <QCoro/QCoroTask>
#include <QList>

#include <functional>
#include <optional>

namespace vedurix {

class AppDatabase;

// The only access to the synced_file table.
class SyncedFileDao {
public:
    explicit SyncedFileDao(AppDatabase &database) : database_(database) {}

    // True when stored or stored already (same name and digest), false when the
    // database refused the row for another reason.
    QCoro::Task<bool> insertFile(SyncedFileDto file);

    // Delivers every stored file (without bytes), newest creation time first,
    // now and after every change to the table, until the subscription ends.
    // Files a change left alone keep their very records from one list to the
    // next. A failing query goes to the uncaught-error handler.
    Subscription watchAllFiles(std::function<void(const QList<ListedFile> &)> onList);

    QCoro::Task<QList<qint64>> getUnsyncedFileIds();
    QCoro::Task<std::optional<SyncedFileDto>> getFileWithBytesById(qint64 id);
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
