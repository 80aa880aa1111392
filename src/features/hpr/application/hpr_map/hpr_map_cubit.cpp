#include "features/hpr/application/hpr_map/hpr_map_cubit.h"

#include "common/worker.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"

namespace vedurix {
namespace {
// A copy for the worker that shares no buffer with the UI thread's record.
SyncedFileDto detachedCopy(const SyncedFileDto &file) {
    SyncedFileDto copy = file;
    copy.fileName = QString(file.fileName.constData(), file.fileName.size());
    copy.filePath = QString(file.filePath.constData(), file.filePath.size());
    copy.fileMd5Hash = QString(file.fileMd5Hash.constData(), file.fileMd5Hash.size());
    if (file.fileGzipBytes)
        copy.fileGzipBytes = QByteArray(file.fileGzipBytes->constData(), file.fileGzipBytes->size());
    return copy;
}
} // namespace

HprMapCubit::HprMapCubit(AppDatabase &database) : StateHolder(HprMapInitial{}), database_(database) {}

HprMapCubit::~HprMapCubit() { *alive_ = false; }

QCoro::Task<> HprMapCubit::loadHprMap(qint64 id) {
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<SyncedFileDto> file = co_await database_.syncedFileDao().getFileWithBytesById(id);
    if (!*alive || !file)
        co_return;
    emit(HprMapLoading{*file});
    auto read = runOn(backgroundPool(), [copy = detachedCopy(*file)] { return readHprMap(copy); });
    HprMapReadResult result = co_await std::move(read);
    if (!*alive)
        co_return; // the view that wanted this map is gone
    if (result.data)
        emit(HprMapLoaded{*file, std::move(*result.data)});
    else
        emit(HprMapError{result.message.value_or(hprLoadFailedMessage), std::move(result.facts)});
}

} // namespace vedurix
