#include "features/hpr/application/synchronize/synchronize_cubit.h"

#include "common/console.h"
#include "common/date_time_text.h"
#include "common/in_progress.h"
#include "database/local/dao/stored_bytes_device.h"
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

// The key holds the file's digest, so an object already under it holds these
// very bytes: the service refuses to overwrite it, and that is as good as an upload.
bool isDuplicate(const StorageError &error) { return error.statusCode() == QLatin1String("409"); }

bool isUnreachable(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const BackendUnreachableError &) {
        return true;
    } catch (const AuthRetryableError &error) {
        return error.statusCode().isEmpty();
    } catch (...) {
        return false;
    }
}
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
    if (passRunning())
        co_return;
    InProgress pass(passesInProgress_);
    passMetNoConnection_ = false;
    const QList<qint64> ids = co_await database_.syncedFileDao().getUnsyncedFileIds();
    if (ids.isEmpty()) {
        printLine(QStringLiteral("No files to sync"));
        co_return;
    }
    WaitingPolicy &waits = client_.waits();
    for (const qint64 id : ids) {
        if (!waits.uploadDue(id))
            continue;
        co_await uploadFile(id);
    }
    emit(SynchronizeDone{passMetNoConnection_, waits.nextUploadTry(ids)});
}

QCoro::Task<bool> SynchronizeCubit::uploadFile(qint64 id) {
    // The bytes stay in the database; the upload reads them in pieces.
    const std::optional<StoredFileHead> head = co_await database_.syncedFileDao().getFileHeadById(id);
    if (!head)
        co_return true;
    const std::optional<SyncedFileDto> row = head->file;
    if (!head->hasBytes) {
        printLine(QStringLiteral("File bytes not found"));
        co_return true;
    }
    emit(SynchronizeUploading{*row});
    printLine(QStringLiteral("Uploading file: ") + row->fileName);
    const QString key = storageKey(*row);

    std::exception_ptr failure;
    try {
        const QList<StorageObject> found = co_await client_.findFiles(key);
        // The service's search is a case-blind prefix match, so only an
        // object of exactly this name shows that this file is in the bucket.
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
            // Stored in the same form as the time of a fresh upload, not in
            // the server's UTC form.
            co_await database_.syncedFileDao().updateFile(createdAt->toLocalTime(), id);
        } else {
            // A bucket may let this machine insert but not list, so the search
            // finds nothing and only the upload tells that the object is there.
            bool alreadyThere = false;
            try {
                const QString objectKey =
                    co_await client_.uploadFile(std::unique_ptr<QIODevice>(database_.syncedFileDao().storedBytes(id)),
                                                key);
                printLine(objectKey);
            } catch (const StorageError &error) {
                if (!isDuplicate(error))
                    throw;
                alreadyThere = true;
            }
            if (alreadyThere)
                printLine(QStringLiteral("File already uploaded: ") + row->fileName);
            co_await database_.syncedFileDao().updateFile(clock_.now(), id);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        client_.waits().noteUploadDone(id);
        co_return true;
    }
    const QString message = errorText(failure);
    printLine(QStringLiteral("Error uploading file: ") + row->fileName);
    printLine(message);
    if (const auto wait = client_.waits().noteUploadFailure(id, failure)) {
        const qint64 seconds = (wait->count() + 999) / 1000;
        printLine(seconds % 60 == 0
                      ? QStringLiteral("Not sending %1 again for %2 min").arg(row->fileName).arg(seconds / 60)
                      : QStringLiteral("Not sending %1 again for %2 s").arg(row->fileName).arg(seconds));
    }
    const bool noConnection = isUnreachable(failure);
    passMetNoConnection_ = passMetNoConnection_ || noConnection;
    emit(SynchronizeError{*row, message, noConnection});
    co_return false;
}

} // namespace vedurix
