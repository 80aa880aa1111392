#include "features/hpr/application/file_state/file_state_cubit.h"

#include "common/console.h"
#include "common/fire_and_forget.h"
#include "common/in_progress.h"
#include "common/worker.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/infrastructure/forward_file/forward_file.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "platform/folder_watcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/evp.h>

namespace vedurix {
namespace {
QString md5Hex(const QByteArray &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1)
        throw IntakeError(QStringLiteral("MD5 is not available"));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

std::optional<FileStamp> stampOf(const QString &path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return FileStamp{info.size(), info.lastModified()};
}
} // namespace

IntakeRecord readDigestCompress(const QString &path) {
    const QFileInfo info(path);
    const auto stamp = stampOf(path);
    QFile file(path);
    if (!stamp || !file.open(QIODevice::ReadOnly))
        throw IntakeError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw IntakeError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));
    file.close();

    IntakeRecord record;
    record.stamp = *stamp;
    SyncedFileDto &dto = record.file;
    dto.fileName = info.fileName();
    dto.filePath = info.absolutePath();
    dto.fileOriginalSize = bytes.size();
    dto.fileGzipBytes = ZipService::compress(bytes);
    dto.fileCompressedSize = dto.fileGzipBytes->size();
    dto.fileMd5Hash = md5Hex(bytes);
    // Not every file system keeps a creation time; the last change stands in.
    const QDateTime born = info.birthTime();
    dto.fileCreatedAt = (born.isValid() ? born : stamp->modified).toLocalTime();
    printLine(QStringLiteral("inserting file: ") + dto.fileName);
    return record;
}

FileStateCubit::FileStateCubit(AppDatabase &database, SettingsRepository &settings, Clock &clock)
    : StateHolder(FileStateInitial{}), database_(database), settings_(settings), clock_(clock) {}

FileStateCubit::~FileStateCubit() = default;

QCoro::Task<> FileStateCubit::run(QString folder) {
    const quint64 generation = ++runGeneration_;
    databaseWatch_.cancel();
    folderWatch_.reset();
    printLine(QStringLiteral("Compressing files from: ") + folder);

    databaseWatch_ = database_.syncedFileDao().watchAllFiles(
        [this](const QList<SyncedFileDto> &files) { emit(FileStateLoaded{files}); });

    // Listing a folder on a slow or network drive must not stall the window.
    auto listing = runOn(backgroundPool(), [folder] {
        const QDir dir(folder);
        if (!dir.exists())
            throw IntakeError(QStringLiteral("Could not list %1: no such folder").arg(folder));
        QStringList found;
        for (const QFileInfo &entry :
             dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
            found.append(entry.absoluteFilePath());
        return found;
    });
    const QStringList paths = co_await std::move(listing);
    if (generation != runGeneration_)
        co_return; // a later run or stop took over

    for (const QString &path : paths)
        fireAndForget(take(path));

    folderWatch_ = FolderWatcher::create(folder, [this](const FolderEvent &event) {
        if (!QFileInfo(event.path).isFile())
            return; // gone already, or a folder
        printLine(QStringLiteral("Handling file:%1 %2").arg(int(event.type)).arg(event.path));
        fireAndForget(take(event.path));
    });
}

void FileStateCubit::stop() {
    ++runGeneration_;
    databaseWatch_.cancel();
    folderWatch_.reset();
}

QCoro::Task<> FileStateCubit::take(QString path) {
    if (path.toLower().endsWith(QLatin1String(".hpr")))
        co_await insertFile(path);
    else
        co_await passOn(path);
}

QCoro::Task<> FileStateCubit::insertFile(QString path) {
    InProgress counted(filesInProgress_);
    auto reading = runOn(backgroundPool(), [path] { return readDigestCompress(path); });
    IntakeRecord record = co_await std::move(reading);
    auto inserting = database_.syncedFileDao().insertFile(std::move(record.file));
    const bool stored = co_await std::move(inserting);
    if (!stored)
        co_return; // refused: the file stays for the next event or run
    printLine(QStringLiteral("File inserted"));
    co_await passOnAfterStoring(path, record.stamp);
}

QCoro::Task<> FileStateCubit::passOnAfterStoring(QString path, FileStamp stamp) {
    auto copying = forwardCopy(path);
    if (!co_await std::move(copying))
        co_return; // the original stays for the next event or run
    // A writer may have replaced the content since it was read: then this copy
    // is not the one stored, and the next event for the file stores it.
    if (stampOf(path) != stamp) {
        printLine(QStringLiteral("Changed since it was read, leaving it for now: ") + path);
        co_return;
    }
    printLine(QStringLiteral("Deleting file: ") + path);
    QFile::remove(path); // a failure leaves the file for a later try
}

QCoro::Task<> FileStateCubit::passOn(QString path) {
    InProgress counted(filesInProgress_);
    auto reading = forwardFolder();
    if ((co_await std::move(reading)).trimmed().isEmpty())
        co_return; // nowhere to pass it on to: it stays
    auto waiting = waitUntilWritten(path, clock_);
    if (!co_await std::move(waiting)) {
        printLine(QStringLiteral("Still being written, leaving it for now: ") + path);
        co_return;
    }
    auto copying = forwardCopy(path);
    if (!co_await std::move(copying))
        co_return;
    QFile original(path);
    if (!original.remove())
        printLine(QStringLiteral("Could not delete ") + path + QStringLiteral(": ") + original.errorString());
}

QCoro::Task<bool> FileStateCubit::forwardCopy(QString path) {
    auto reading = forwardFolder();
    const QString folder = co_await std::move(reading);
    if (folder.trimmed().isEmpty())
        co_return true; // nothing to do; the caller may remove the original
    QString failure;
    try {
        auto forwarding = forwardFile(path, folder);
        const QString destination = co_await std::move(forwarding);
        printLine(QStringLiteral("Forwarded ") + path + QStringLiteral(" to ") + destination);
        lastForwardError_.reset();
        co_return true;
    } catch (const ForwardFailure &error) {
        failure = error.toString();
    } catch (...) {
        failure = errorText(std::current_exception());
    }
    printLine(QStringLiteral("Could not forward ") + path + QStringLiteral(": ") + failure);
    lastForwardError_ = failure;
    co_return false;
}

QCoro::Task<QString> FileStateCubit::forwardFolder() {
    auto reading = settings_.getSetting(SettingType::forwardFolder);
    co_return (co_await std::move(reading)).value_or(QString());
}

QCoro::Task<> FileStateCubit::clearOldUploadedFiles() {
    const QDateTime cutoff = clock_.now().addSecs(-clearAfterSeconds);
    const int cleared = co_await database_.syncedFileDao().clearBytesUploadedBefore(cutoff);
    if (cleared > 0) {
        printLine(QStringLiteral("Cleared the contents of %1 uploaded files").arg(cleared));
        co_await database_.vacuum();
    }
}

QCoro::Task<> FileStateCubit::deleteAllFiles() {
    co_await database_.syncedFileDao().deleteAllFiles();
    fireAndForget(database_.vacuum());
    printLine(QStringLiteral("All files deleted"));
}

QCoro::Task<> FileStateCubit::deleteSyncedFiles() {
    co_await database_.syncedFileDao().deleteSyncedFiles();
    fireAndForget(database_.vacuum());
    printLine(QStringLiteral("Synced files deleted"));
}

} // namespace vedurix
