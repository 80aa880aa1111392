#include "features/hpr/application/hpr_map/hpr_map_cubit.h"

#include "common/worker.h"
#include "database/local/dao/stored_bytes_device.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"

namespace vedurix {
namespace {
// A copy for the worker that shares no buffer with the UI thread's record,
// which holds no bytes: the worker reads them from the database.
SyncedFileDto detachedCopy(const SyncedFileDto &file) {
    SyncedFileDto copy = file;
    copy.fileName = QString(file.fileName.constData(), file.fileName.size());
    copy.filePath = QString(file.filePath.constData(), file.filePath.size());
    copy.fileMd5Hash = QString(file.fileMd5Hash.constData(), file.fileMd5Hash.size());
    return copy;
}
} // namespace

HprMapCubit::HprMapCubit(AppDatabase &database) : StateHolder(HprMapInitial{}), database_(database) {}

HprMapCubit::~HprMapCubit() { *alive_ = false; }

QCoro::Task<> HprMapCubit::loadHprMap(qint64 id) {
    const std::shared_ptr<bool> alive = alive_;
    const std::optional<StoredFileHead> head = co_await database_.syncedFileDao().getFileHeadById(id);
    if (!*alive || !head)
        co_return;
    const std::optional<SyncedFileDto> file = head->file;
    // The bytes stay in the database: the worker reads them in pieces. Taken
    // before the loading state goes out, since a listener may discard this
    // holder on it.
    std::shared_ptr<QIODevice> gzip;
    if (head->hasBytes)
        gzip = database_.syncedFileDao().storedBytes(id);
    emit(HprMapLoading{*file});
    auto read = runOn(backgroundPool(),
                      [gzip, copy = detachedCopy(*file)] { return gzip ? readHprMap(*gzip, copy) : readHprMap(copy); });
    HprMapReadResult result = co_await std::move(read);
    if (!*alive)
        co_return; // the view that wanted this map is gone
    if (result.data)
        emit(HprMapLoaded{*file, std::move(*result.data)});
    else
        emit(HprMapError{result.message.value_or(hprLoadFailedMessage), std::move(result.facts)});
}

} // namespace vedurix
