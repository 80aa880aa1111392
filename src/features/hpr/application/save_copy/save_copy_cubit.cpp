#include "features/hpr/application/save_copy/save_copy_cubit.h"

#include "common/console.h"
#include "common/errors.h"
#include "common/worker.h"
#include "database/local/dao/stored_bytes_device.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/infrastructure/digest/md5_digest.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"

#include <QSaveFile>

#include <optional>

namespace vedurix {

RestoredCopy restoreOriginal(QIODevice &gzip, qint64 originalSize, const QString &md5Hex, const QString &destination) {
    RestoredCopy outcome;
    if (!gzip.isOpen() && !gzip.open(QIODevice::ReadOnly)) {
        outcome.failure = SaveCopyFailure::unavailable;
        outcome.detail = gzip.errorString();
        return outcome;
    }
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly)) {
        outcome.failure = SaveCopyFailure::failed;
        outcome.detail = file.errorString();
        return outcome;
    }
    // Thrown by the sink so that the inflating stops at the first failed write.
    struct WriteFailed {};
    QString digest;
    try {
        Md5Digester md5;
        ZipService::decompress(gzip, originalSize, [&](const char *data, qsizetype size) {
            md5.add(data, size);
            if (file.write(data, size) != size)
                throw WriteFailed{};
        });
        digest = md5.hex();
    } catch (const WriteFailed &) {
        outcome.failure = SaveCopyFailure::failed;
        outcome.detail = file.errorString();
    } catch (const ZipError &error) {
        outcome.failure = SaveCopyFailure::damaged;
        outcome.detail = errorText(error);
    } catch (const std::exception &error) {
        outcome.failure = SaveCopyFailure::failed;
        outcome.detail = errorText(error);
    }
    if (outcome.detail.isEmpty() && digest.compare(md5Hex, Qt::CaseInsensitive) != 0) {
        outcome.failure = SaveCopyFailure::damaged;
        outcome.detail = QStringLiteral("MD5 %1, recorded %2").arg(digest, md5Hex);
    }
    if (!outcome.detail.isEmpty()) {
        file.cancelWriting();
        return outcome;
    }
    if (!file.commit()) {
        outcome.failure = SaveCopyFailure::failed;
        outcome.detail = file.errorString();
        return outcome;
    }
    outcome.written = true;
    return outcome;
}

SaveCopyCubit::SaveCopyCubit(AppDatabase &database) : StateHolder(SaveCopyIdle{}), database_(database) {}

SaveCopyCubit::~SaveCopyCubit() { *alive_ = false; }

QCoro::Task<> SaveCopyCubit::saveCopy(qint64 fileId, QString destination) {
    const std::shared_ptr<bool> alive = alive_;
    const quint64 attempt = ++attempts_;
    ++savesInProgress_;
    emit(SaveCopySaving{attempt, fileId, destination});

    SaveCopyFailed failed{attempt, fileId, QString(), destination, SaveCopyFailure::failed, QString()};
    std::optional<SyncedFileDto> file;
    bool hasBytes = false;
    try {
        auto reading = database_.syncedFileDao().getFileHeadById(fileId);
        if (std::optional<StoredFileHead> head = co_await std::move(reading)) {
            file = std::move(head->file);
            hasBytes = head->hasBytes;
        }
    } catch (...) {
        failed.detail = errorText(std::current_exception());
    }
    if (!*alive)
        co_return;

    std::optional<RestoredCopy> restored;
    if (file && hasBytes) {
        failed.fileName = file->fileName;
        // The bytes are read in pieces on the worker, never loaded whole.
        std::shared_ptr<QIODevice> gzip = database_.syncedFileDao().storedBytes(fileId);
        auto writing =
            runOn(backgroundPool(), [gzip, size = file->fileOriginalSize, md5 = file->fileMd5Hash, destination] {
                return restoreOriginal(*gzip, size, md5, destination);
            });
        restored = co_await std::move(writing);
        if (!*alive)
            co_return;
    } else if (failed.detail.isEmpty()) {
        if (file)
            failed.fileName = file->fileName;
        failed.reason = SaveCopyFailure::unavailable;
    }

    --savesInProgress_;
    if (restored && restored->written) {
        printLine(QStringLiteral("Saved a copy of %1 to %2").arg(file->fileName, destination));
        emit(SaveCopySaved{attempt, fileId, file->fileName, destination});
        co_return;
    }
    if (restored) {
        failed.reason = restored->failure;
        failed.detail = restored->detail;
    }
    printLine(QStringLiteral("Could not save a copy of file %1 to %2: %3")
                  .arg(QString::number(fileId), destination,
                       failed.reason == SaveCopyFailure::damaged       ? QStringLiteral("damaged, ") + failed.detail
                       : failed.reason == SaveCopyFailure::unavailable ? QStringLiteral("no stored bytes")
                                                                       : failed.detail));
    emit(std::move(failed));
}

} // namespace vedurix
