#include "features/hpr/application/synchronize/synchronize_cubit.h"

#include "common/console.h"
#include "common/date_time_text.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "database/remote/backend_errors.h"
#include "database/remote/supabase_client.h"

#include <array>
#include <utility>

namespace vedurix {
namespace {
class UploadTimeError : public VedurixError {
public:
    using VedurixError::VedurixError;
};
} // namespace

SynchronizeCubit::SynchronizeCubit(AppDatabase &database, VedurixDataBaseClient &client, Clock &clock)
    : StateHolder(SynchronizeInitial{}), database_(database), client_(client), clock_(clock) {}

QString SynchronizeCubit::_toStorageKey(const QString &name) {
    static const std::array<std::pair<QStringView, QStringView>, 12> letters = {{
        {u"å", u"a"}, {u"ä", u"a"}, {u"ö", u"o"}, {u"Å", u"A"}, {u"Ä", u"A"}, {u"Ö", u"O"},
        {u"é", u"e"}, {u"è", u"e"}, {u"ü", u"u"}, {u"ø", u"o"}, {u"æ", u"ae"}, {u"Æ", u"AE"},
    }};
    QString key = name;
    for (const auto &[from, to] : letters)
        key.replace(from.toString(), to.toString());
    // Per UTF-16 unit, so a character outside the BMP becomes two dashes.
    for (QChar &c : key) {
        const char16_t unit = c.unicode();
        const bool safe = (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                          (unit >= u'0' && unit <= u'9') || unit == u'.' || unit == u'-';
        if (!safe)
            c = QLatin1Char('-');
    }
    return key;
}

QString SynchronizeCubit::storageKey(const SyncedFileDto &file) {
    return _toStorageKey(file.fileName) + QLatin1Char('_') + file.fileMd5Hash + QStringLiteral(".gz");
}

QCoro::Task<> SynchronizeCubit::syncFiles() {
    const QList<qint64> ids = co_await database_.syncedFileDao().getUnsyncedFileIds();
    if (ids.isEmpty()) {
        printLine(QStringLiteral("No files to sync"));
        co_return;
    }
    for (const qint64 id : ids)
        co_await uploadFile(id);
    emit(SynchronizeDone{});
}

QCoro::Task<bool> SynchronizeCubit::uploadFile(qint64 id) {
    const std::optional<SyncedFileDto> row = co_await database_.syncedFileDao().getFileWithBytesById(id);
    if (!row)
        co_return true;
    if (!row->fileGzipBytes) {
        printLine(QStringLiteral("File bytes not found"));
        co_return true;
    }
    emit(SynchronizeUploading{*row});
    printLine(QStringLiteral("Uploading file: ") + row->fileName);
    const QString key = storageKey(*row);

    std::exception_ptr failure;
    try {
        const QList<StorageObject> found = co_await client_.findFiles(key);
        // The service's search is loose (case-insensitive prefix with
        // wildcards), so only an object of exactly this name shows that this
        // file is in the bucket already.
        const StorageObject *same = nullptr;
        for (const StorageObject &object : found)
            if (object.name == key) {
                same = &object;
                break;
            }
        if (same) {
            printLine(QStringLiteral("File already uploaded: ") + row->fileName);
            const std::optional<QDateTime> createdAt =
                same->createdAt ? decodeDateTime(*same->createdAt) : std::nullopt;
            if (!createdAt)
                throw UploadTimeError(QStringLiteral("The stored object has no readable \"created_at\""));
            co_await database_.syncedFileDao().updateFile(*createdAt, id);
        } else {
            const QString objectKey = co_await client_.uploadFile(*row->fileGzipBytes, key);
            printLine(objectKey);
            co_await database_.syncedFileDao().updateFile(clock_.now(), id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return true;
    const QString message = errorText(failure);
    printLine(QStringLiteral("Error uploading file: ") + row->fileName);
    printLine(message);
    emit(SynchronizeError{*row, message});
    co_return false;
}

} // namespace vedurix
