#include "features/hpr/application/file_state/file_state_cubit.h"

#include "common/console.h"
#include "common/fire_and_forget.h"
#include "common/in_progress.h"
#include "common/worker.h"
#include "database/local/dao/synced_file_dao.h"
#include "database/local/database.h"
#include "features/hpr/infrastructure/forward_file/forward_file.h"
#include "features/settings/infrastructure/settings_repository.h"
#include "platform/file_operations.h"
#include "platform/folder_watcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace vedurix {

std::optional<FileStamp> stampOf(const QString &path) {
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    return FileStamp{info.size(), info.lastModified()};
}

std::optional<IntakeRecord> readDigestCompress(const QString &path, const IntakeStorage &storage) {
    const QFileInfo info(path);
    const auto stamp = stampOf(path);
    // Refused before it is read: it could not be kept whatever its content.
    if (stamp && stamp->size > storage.largestFile)
        throw tooLargeToStore(stamp->size, storage.largestFile);
    if (stamp && isHeldByWriter(path.toStdString()))
        return std::nullopt;
    // The file may have been swapped for a link since it was taken.
    if (isLink(path.toStdString()))
        throw IntakeError(QStringLiteral("Could not read %1: it has become a link").arg(path));
    QFile file(path);
    if (!stamp || !file.open(QIODevice::ReadOnly))
        throw IntakeError(QStringLiteral("Could not read %1: %2").arg(path, file.errorString()));

    // The compressed bytes wait in a file of their own, not in memory, until
    // they are in the database: a file may be gigabytes.
    QTemporaryFile scratch(QDir(QDir::tempPath()).filePath(QStringLiteral("vedurix-intake-XXXXXX.gz")));
    scratch.setAutoRemove(false);
    if (!scratch.open())
        throw IntakeStoreError(QStringLiteral("no room for its compressed bytes: ") + scratch.errorString(), true);
    auto compressed = std::make_shared<const CompressedFile>(scratch.fileName());
    // Not every file system keeps a creation time; the last change stands in.
    const QDateTime born = info.birthTime();
    std::optional<IntakeRecord> record;
    try {
        record =
            IntakeRecord{compressedRecord(file, scratch, info.fileName(), QDir::toNativeSeparators(info.absolutePath()),
                                          (born.isValid() ? born : stamp->modified).toLocalTime(), storage),
                         *stamp, std::move(compressed)};
    } catch (...) {
        scratch.close(); // an open file cannot be removed on Windows
        throw;
    }
    scratch.close();
    printLine(QStringLiteral("inserting file: ") + record->file.fileName);
    return record;
}

CompressedFile::~CompressedFile() { QFile::remove(path_); }

FileStateCubit::FileStateCubit(AppDatabase &database, SettingsRepository &settings, Clock &clock, IntakeTiming timing,
                               FileOperations *files, IntakeStorage storage)
    : StateHolder(FileStateInitial{}), database_(database), settings_(settings), clock_(clock), timing_(timing),
      files_(files ? *files : FileOperations::system()), storage_(std::move(storage)) {}

// Handlings still waiting on the clock end now, while what they touch is alive.
FileStateCubit::~FileStateCubit() { stop(); }

namespace {
// The files directly in folder, in listing order, each with its stamp as it
// was listed. Runs on a worker: a slow or network drive must not stall the window.
QList<QPair<QString, FileStamp>> listFiles(const QString &folder) {
    const QDir dir(folder);
    if (!dir.exists())
        throw IntakeError(QStringLiteral("Could not list %1: no such folder").arg(folder));
    QList<QPair<QString, FileStamp>> found;
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted))
        found.append({entry.absoluteFilePath(), FileStamp{entry.size(), entry.lastModified()}});
    return found;
}
} // namespace

QCoro::Task<> FileStateCubit::run(QString folder) {
    const quint64 generation = ++runGeneration_;
    databaseWatch_.cancel();
    folderWatch_.reset();
    // The listing below takes every file of the new folder, waiting ones included.
    retryTimer_.cancel();
    awaitingRetry_.clear();
    handOffPoll_.cancel();
    handOffWaiting_.clear();
    rescanTimer_.cancel();
    listed_.clear();
    linksSeen_.clear();
    folder_ = folder;
    leftInFolder_.reset(folder);
    printLine(QStringLiteral("Compressing files from: ") + folder);

    databaseWatch_ = database_.syncedFileDao().watchAllFiles(
        [this](const QList<ListedFile> &files) { emit(FileStateLoaded{files}); });

    // The watch comes first: a file that arrives while the folder is listed is
    // then either in the listing or announced by the watch, usually both,
    // which take() tolerates. Watched after the listing, it could be neither.
    if (!QDir(folder).exists())
        throw IntakeError(QStringLiteral("Could not list %1: no such folder").arg(folder));
    folderWatch_ = FolderWatcher::create(folder, [this](const FolderEvent &event) {
        if (!QFileInfo(event.path).isFile())
            return; // gone already, or a folder
        printLine(QStringLiteral("Handling file:%1 %2").arg(int(event.type)).arg(event.path));
        fireAndForget(take(event.path));
    });

    auto listing = runOn(backgroundPool(), [folder] { return listFiles(folder); });
    const QList<QPair<QString, FileStamp>> files = co_await std::move(listing);
    if (generation != runGeneration_)
        co_return; // a later run or stop took over, and ended this watch

    for (const auto &[path, stamp] : files) {
        listed_.insert(path, stamp);
        fireAndForget(take(path));
    }
    if (timing_.rescan.count() > 0)
        rescanTimer_ = clock_.periodic(timing_.rescan, [this, generation] { fireAndForget(rescan(generation)); });
}

QCoro::Task<> FileStateCubit::rescan(quint64 generation) {
    if (rescanning_ || generation != runGeneration_)
        co_return;
    rescanning_ = true;
    struct Done {
        bool &flag;
        ~Done() { flag = false; }
    } done{rescanning_};
    const QString folder = folder_;
    QList<QPair<QString, FileStamp>> files;
    try {
        auto listing = runOn(backgroundPool(), [folder] { return listFiles(folder); });
        files = co_await std::move(listing);
    } catch (const IntakeError &) {
        co_return; // the folder is away for now; the next rescan looks again
    }
    if (generation != runGeneration_)
        co_return;
    QHash<QString, FileStamp> listed;
    for (const auto &[path, stamp] : files) {
        // The listing was made on another thread and may be older than what
        // the intake did meanwhile: a file taken in and deleted since, or
        // being taken in now, was not missed.
        if (beingHandled_.contains(QFileInfo(path).absoluteFilePath())) {
            listed.insert(path, stamp);
            continue;
        }
        if (listed_.value(path) != stamp && !QFileInfo::exists(path))
            continue;
        listed.insert(path, stamp);
        // A file seen as it is now was taken already, and what became of it
        // (left for a retry, kept without a hand-off folder) still holds.
        if (listed_.value(path) == stamp)
            continue;
        printLine(QStringLiteral("Found on a rescan: ") + path);
        fireAndForget(take(path));
    }
    // A file left in the folder that is gone now was taken out by someone else.
    leftInFolder_.keepOnly(QSet<QString>(listed.keyBegin(), listed.keyEnd()));
    listed_ = std::move(listed);
    // A file left after a failed hand-off was taken as it is now, but the
    // hand-off may pass this time.
    auto retrying = retryHandOffs(generation, true);
    co_await std::move(retrying);
}

void FileStateCubit::stop() {
    ++runGeneration_;
    ++stops_;
    databaseWatch_.cancel();
    folderWatch_.reset();
    rescanTimer_.cancel();
    retryTimer_.cancel();
    awaitingRetry_.clear();
    handOffPoll_.cancel();
    handOffWaiting_.clear();
    leftInFolder_.reset(QString());
    // Files waiting for their settling time give up now instead of then.
    auto sleepers = std::exchange(sleepers_, {});
    for (auto &[id, sleeper] : sleepers) {
        sleeper.timer.cancel();
        sleeper.waiting.resume();
    }
}

QCoro::Task<> FileStateCubit::take(QString path) {
    const QString key = QFileInfo(path).absoluteFilePath();
    if (beingHandled_.contains(key))
        co_return;
    // What a link points to is not the harvester's file and may be anything
    // the user can read; and deleting the link afterwards would tell nobody.
    if (isLink(path.toStdString())) {
        handOffWaiting_.remove(key);
        if (!linksSeen_.contains(key)) {
            linksSeen_.insert(key);
            printLine(QStringLiteral("Leaving a link alone: ") + path);
        }
        co_return;
    }
    beingHandled_.insert(key);
    struct Release {
        QSet<QString> &handled;
        QString key;
        ~Release() { handled.remove(key); }
    } release{beingHandled_, key};
    if (path.toLower().endsWith(QLatin1String(".hpr")))
        co_await insertFile(path);
    else
        co_await passOn(path);
}

QCoro::Task<> FileStateCubit::insertFile(QString path) {
    InProgress counted(filesInProgress_);
    // A writer that adds to the file after a read makes a new version: it is
    // waited on and read again, never stored in part.
    while (true) {
        auto storing = storeOnce(path);
        if (co_await std::move(storing) == Outcome::Done)
            co_return;
    }
}

QCoro::Task<FileStateCubit::Outcome> FileStateCubit::storeOnce(QString path) {
    // A file that is not there has nothing to settle; its read reports it.
    std::optional<FileStamp> settled = stampOf(path);
    if (settled) {
        auto settling = settle(path);
        settled = co_await std::move(settling);
        if (!settled)
            co_return Outcome::Done; // gone meanwhile, or the intake stopped
    }
    auto reading = runOn(backgroundPool(), [path, storage = storage_] { return readDigestCompress(path, storage); });
    std::optional<IntakeRecord> record;
    try {
        record = co_await std::move(reading);
    } catch (const IntakeStoreError &error) {
        // Nothing is stored and the file stays where it is. A failed
        // compression may pass once memory is freed; a file too large stays
        // too large, so it waits for its next event or start.
        printLine(QStringLiteral("Could not store ") + path + QStringLiteral(": ") + error.message());
        if (error.retry())
            retryLater(path);
        co_return Outcome::Done;
    }
    if (!record) {
        // A writer that lets go of a file need not tell anyone, so no event
        // may come for it: only a later look finds it complete.
        printLine(QStringLiteral("Still being written, leaving it for now: ") + path);
        retryLater(path);
        co_return Outcome::Done;
    }
    // What was read must be the settled file, unchanged until now; anything
    // else may be part of a file and is thrown away.
    if (record->stamp != *settled || stampOf(path) != settled) {
        printLine(QStringLiteral("Changed while it was read, waiting for it again: ") + path);
        co_return Outcome::Changed;
    }
    auto inserting = database_.syncedFileDao().insertFile(std::move(record->file), record->compressed->path());
    if (!co_await std::move(inserting)) {
        // Refused, for example on a full disk: the file stays and is tried
        // again, so freeing space is enough to bring it in.
        retryLater(path);
        co_return Outcome::Done;
    }
    printLine(QStringLiteral("File inserted"));
    auto passing = passOnAfterStoring(path, *settled);
    co_return co_await std::move(passing);
}

QCoro::Task<std::optional<FileStamp>> FileStateCubit::settle(QString path) {
    std::optional<FileStamp> before = stampOf(path);
    while (before) {
        auto waiting = pause(timing_.settling);
        if (!co_await std::move(waiting))
            co_return std::nullopt;
        const std::optional<FileStamp> after = stampOf(path);
        if (after == before)
            co_return after;
        before = after;
    }
    co_return std::nullopt;
}

QCoro::Task<FileStateCubit::Outcome> FileStateCubit::passOnAfterStoring(QString path, FileStamp stamp) {
    // A writer may have replaced the content since it was read: then neither
    // the hand-off folder nor the deletion may take this copy for the stored one.
    if (stampOf(path) != stamp) {
        printLine(QStringLiteral("Changed since it was read, waiting for it again: ") + path);
        co_return Outcome::Changed;
    }
    auto copying = handOff(path, std::nullopt);
    const HandOff handedOff = co_await std::move(copying);
    if (handedOff.result == HandOff::Result::failed) {
        awaitHandOff(path, handedOff);
        co_return Outcome::Done; // the original stays for a later try
    }
    if (stampOf(path) != stamp || (handedOff.copied && sourceStampOf(path) != handedOff.copied)) {
        printLine(QStringLiteral("Changed since it was read, waiting for it again: ") + path);
        co_return Outcome::Changed;
    }
    printLine(QStringLiteral("Deleting file: ") + path);
    removeOriginal(path);
    co_return Outcome::Done;
}

QCoro::Task<bool> FileStateCubit::pause(std::chrono::milliseconds delay) {
    const quint64 stops = stops_;
    // Trivially destructible, as awaiters built in a co_await must be with GCC 12.
    struct Awaiter {
        FileStateCubit *cubit;
        std::chrono::milliseconds delay;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) {
            const int id = cubit->nextSleeper_++;
            Sleeper &sleeper = cubit->sleepers_[id];
            sleeper.waiting = waiting;
            sleeper.timer = cubit->clock_.singleShot(delay, [cubit = cubit, id] { cubit->wake(id); });
        }
        void await_resume() noexcept {}
    };
    co_await Awaiter{this, delay};
    co_return stops == stops_;
}

void FileStateCubit::wake(int sleeper) {
    const auto found = sleepers_.find(sleeper);
    if (found == sleepers_.end())
        return;
    const std::coroutine_handle<> waiting = found->second.waiting;
    Subscription firedTimer = std::move(found->second.timer);
    sleepers_.erase(found);
    waiting.resume();
}

void FileStateCubit::retryLater(const QString &path) {
    awaitingRetry_.insert(path);
    if (!retryTimer_.active())
        retryTimer_ = clock_.singleShot(timing_.retry, [this] { retryAwaiting(); });
}

void FileStateCubit::retryAwaiting() {
    Subscription firedTimer = std::move(retryTimer_);
    const QSet<QString> paths = std::exchange(awaitingRetry_, {});
    for (const QString &path : paths)
        if (QFileInfo(path).isFile())
            fireAndForget(take(path));
}

QCoro::Task<> FileStateCubit::passOn(QString path) {
    InProgress counted(filesInProgress_);
    auto reading = forwardFolder();
    if ((co_await std::move(reading)).trimmed().isEmpty()) {
        handOffWaiting_.remove(QFileInfo(path).absoluteFilePath());
        co_return; // nowhere to pass it on to: it stays
    }
    // The file as it was taken: whatever has its name when it is copied must
    // still be this file.
    const std::optional<SourceStamp> seen = sourceStampOf(path);
    if (!seen)
        co_return; // gone, or a link (told about when it was taken)
    auto waiting = waitUntilWritten(path, clock_);
    if (!co_await std::move(waiting)) {
        printLine(QStringLiteral("Still being written, leaving it for now: ") + path);
        co_return;
    }
    // A writer may pause longer than the size polling looks; while it holds
    // the file, what is there may be a part of it.
    if (isHeldByWriter(path.toStdString())) {
        printLine(QStringLiteral("Still being written, leaving it for now: ") + path);
        retryLater(path);
        co_return;
    }
    auto copying = handOff(path, seen->identity);
    const HandOff handedOff = co_await std::move(copying);
    if (handedOff.result == HandOff::Result::failed) {
        awaitHandOff(path, handedOff);
        co_return;
    }
    // The copy is the only one once the original goes: a writer that added to
    // the original after it was copied keeps the original.
    if (handedOff.copied && sourceStampOf(path) != handedOff.copied) {
        printLine(QStringLiteral("Changed since it was passed on, leaving it for now: ") + path);
        retryLater(path);
        co_return;
    }
    removeOriginal(path);
}

void FileStateCubit::removeOriginal(const QString &path) {
    if (const FileOperationResult failed = files_.remove(path.toStdString())) {
        // Stored and passed on already, so it is not taken in again while it
        // stays as it is; but the user must hear of a folder the program
        // cannot empty, which would otherwise pass for one where all is well.
        const QString reason = QString::fromStdString(failed->message);
        printLine(QStringLiteral("Could not delete ") + path + QStringLiteral(": ") + reason);
        leftInFolder_.note(path, LeftReason::notRemoved, reason);
        return;
    }
    leftInFolder_.forget(path);
}

QCoro::Task<bool> FileStateCubit::forwardCopy(QString path) {
    auto copying = handOff(path, std::nullopt);
    co_return (co_await std::move(copying)).result != HandOff::Result::failed;
}

QCoro::Task<FileStateCubit::HandOff> FileStateCubit::handOff(QString path, std::optional<FileIdentity> expected) {
    const QString key = QFileInfo(path).absoluteFilePath();
    auto reading = forwardFolder();
    const QString folder = co_await std::move(reading);
    if (folder.trimmed().isEmpty()) {
        handOffWaiting_.remove(key);
        co_return HandOff{}; // nothing to do; the caller may remove the original
    }
    HandOff failed;
    failed.result = HandOff::Result::failed;
    try {
        auto forwarding = forwardFile(path, folder, files_, expected);
        const Forwarded forwarded = co_await std::move(forwarding);
        printLine(QStringLiteral("Forwarded ") + path + QStringLiteral(" to ") + forwarded.destination +
                  (forwarded.wasThere ? QStringLiteral(" (the same file was there already)") : QString()));
        lastForwardError_.reset();
        handOffWaiting_.remove(key);
        HandOff done;
        done.result = HandOff::Result::forwarded;
        done.copied = forwarded.source;
        co_return done;
    } catch (const ForwardFailure &error) {
        failed.failure = error.kind();
        failed.failureText = error.toString();
    } catch (...) {
        failed.failureText = errorText(std::current_exception());
    }
    // A file that waits is looked at again and again; one line says why.
    const auto waiting = handOffWaiting_.constFind(key);
    if (waiting == handOffWaiting_.cend() || waiting->said != failed.failureText)
        printLine(QStringLiteral("Could not forward ") + path + QStringLiteral(": ") + failed.failureText);
    lastForwardError_ = failed.failureText;
    leftInFolder_.note(path, LeftReason::notHandedOff, failed.failureText);
    co_return failed;
}

void FileStateCubit::awaitHandOff(const QString &path, const HandOff &failed) {
    handOffWaiting_.insert(QFileInfo(path).absoluteFilePath(), HandOffWait{failed.failure, failed.failureText});
    // A file that changed under its copy is looked at again like one whose
    // writer held it.
    if (failed.failure == ForwardFailure::Kind::sourceChanged)
        retryLater(path);
    if (!handOffPoll_.active() && timing_.handOffPoll.count() > 0)
        handOffPoll_ = clock_.periodic(timing_.handOffPoll, [this, generation = runGeneration_] {
            fireAndForget(retryHandOffs(generation, false));
        });
}

QCoro::Task<> FileStateCubit::retryHandOffs(quint64 generation, bool everything) {
    if (generation != runGeneration_)
        co_return;
    if (handOffWaiting_.isEmpty()) {
        handOffPoll_.cancel();
        co_return;
    }
    auto reading = forwardFolder();
    const QString folder = co_await std::move(reading);
    if (generation != runGeneration_)
        co_return;
    const bool noFolder = folder.trimmed().isEmpty();
    const bool folderThere = !noFolder && QFileInfo(folder).isDir();
    QStringList due;
    for (auto waiting = handOffWaiting_.begin(); waiting != handOffWaiting_.end();) {
        const QString &path = waiting.key();
        if (!nameInUse(path)) {
            waiting = handOffWaiting_.erase(waiting); // it left the folder
            continue;
        }
        bool retry = noFolder; // a stored file is then simply removed
        switch (waiting->why) {
        case ForwardFailure::Kind::folderMissing:
            retry = retry || folderThere;
            break;
        case ForwardFailure::Kind::nameTaken:
            retry = retry || (folderThere && !nameInUse(QDir(folder).filePath(QFileInfo(path).fileName())));
            break;
        case ForwardFailure::Kind::other:
        case ForwardFailure::Kind::sourceChanged:
            retry = retry || everything;
            break;
        }
        if (retry)
            due.append(path);
        ++waiting;
    }
    for (const QString &path : due)
        fireAndForget(take(path));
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

QCoro::Task<> FileStateCubit::deleteAllFiles(qint64 newestShownId) {
    co_await database_.syncedFileDao().deleteFilesUpTo(newestShownId);
    fireAndForget(database_.vacuum());
    printLine(QStringLiteral("All files deleted"));
}

QCoro::Task<> FileStateCubit::deleteSyncedFiles() {
    co_await database_.syncedFileDao().deleteSyncedFiles();
    fireAndForget(database_.vacuum());
    printLine(QStringLiteral("Synced files deleted"));
}

} // namespace vedurix
