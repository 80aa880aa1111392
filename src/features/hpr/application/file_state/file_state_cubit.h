#pragma once

#include "common/clock.h"
#include "common/errors.h"
#include "common/state_holder.h"
#include "features/hpr/application/file_state/file_state_state.h"
#include "features/hpr/application/file_state/left_in_folder.h"
#include "features/hpr/infrastructure/forward_file/forward_file.h"
#include "features/hpr/infrastructure/stored_record/stored_record.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <chrono>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace vedurix {

class AppDatabase;
class FileOperations;
class FolderWatcher;
class SettingsRepository;

// What was read of an original file: kept to tell, before the original is
// deleted, whether it changed after it was read.
struct FileStamp {
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const FileStamp &) const = default;
};

// The size and modification time of the file at path; absent when no file is there.
std::optional<FileStamp> stampOf(const QString &path);

// A file of compressed bytes on their way into the database; removed when the
// last holder lets go of it.
class CompressedFile {
public:
    explicit CompressedFile(QString path) : path_(std::move(path)) {}
    ~CompressedFile();
    CompressedFile(const CompressedFile &) = delete;
    CompressedFile &operator=(const CompressedFile &) = delete;
    const QString &path() const { return path_; }

private:
    QString path_;
};

// An HPR file read, digested and compressed, ready to be inserted.
struct IntakeRecord {
    SyncedFileDto file; // without bytes: they are in compressed
    // The file as it was just before the read. The intake stores the record
    // only while the file still shows this stamp: a change means what was read
    // may be part of a file.
    FileStamp stamp;
    std::shared_ptr<const CompressedFile> compressed;
};

// Reads the file at path and builds its record (storedRecord); absent when
// another program still holds the file open for writing. Runs on a worker
// thread. Throws IntakeError when the file cannot be read, and IntakeStoreError
// when it is too large or its compressed bytes do not give back what was read.
std::optional<IntakeRecord> readDigestCompress(const QString &path, const IntakeStorage &storage = {});

// How long the intake waits on files. A file is taken in only once its size
// and modification time stayed the same for a whole settling time; one that
// could not be taken in or stored is tried again after the retry time while
// it is still in the folder.
struct IntakeTiming {
    std::chrono::milliseconds settling{2000};
    std::chrono::milliseconds retry{60000};
    // How often the folder is listed again for files whose notification never
    // came (a lost or overflowed one); zero for never. Only files new or
    // changed since the last listing are taken, so a quiet folder costs one
    // listing each time. Files whose hand-off failed are tried again too.
    std::chrono::milliseconds rescan{60000};
    // While a file waits for the hand-off folder to appear, or for a file of
    // its name there to be taken, how often that is looked at; zero for never.
    std::chrono::milliseconds handOffPoll{5000};
};

// The folder intake: watches the selected HPR folder, stores every HPR file
// gzip-compressed with its MD5 digest, and publishes the stored files. Every
// file of the folder is then passed on to the hand-off folder when one is set,
// and the original leaves the folder only once its copy is complete.
class FileStateCubit : public StateHolder<FileStateState> {
public:
    // The settings are read only for the hand-off folder, afresh on every pass.
    // files is what hand-offs copy, move and delete with; it must outlive the cubit.
    FileStateCubit(AppDatabase &database, SettingsRepository &settings, Clock &clock = Clock::system(),
                   IntakeTiming timing = {}, FileOperations *files = nullptr, IntakeStorage storage = {});
    ~FileStateCubit() override;

    // Starts, or restarts, the intake of folder. Completes once the folder
    // watch is set up; the files found at the start are still being handled.
    QCoro::Task<> run(QString folder);
    // Ends both watches; the state keeps its last value.
    void stop();

    // One handling per file at a time: an event for a file already being
    // handled adds nothing, since that handling looks at the file again before
    // anything final happens to it.
    QCoro::Task<> take(QString path);
    // Stores a complete HPR file and passes it on. A file still being written
    // waits until it is complete; one that cannot be stored waits for a retry.
    QCoro::Task<> insertFile(QString path);

    // For a file that is not an HPR file: with a hand-off folder set, waits
    // until the file stops growing, forwards it and deletes the original.
    // Without one, the file stays where it is.
    QCoro::Task<> passOn(QString path);
    // True when there is no hand-off folder or the copy arrived complete; false
    // after a failure, which is printed and kept in lastForwardError.
    QCoro::Task<bool> forwardCopy(QString path);
    // The hand-off folder setting, read afresh; empty when it is not set.
    QCoro::Task<QString> forwardFolder();

    QCoro::Task<> clearOldUploadedFiles();
    // Deletes every file of a list the user was shown, whose newest row id
    // was newestShownId, uploaded or not; a file stored after that list stays.
    QCoro::Task<> deleteAllFiles(qint64 newestShownId);
    QCoro::Task<> deleteSyncedFiles();

    // The files that stay in the watched folder although they were handled:
    // ones that cannot be removed, and ones whose hand-off failed.
    LeftInFolderHolder &leftInFolder() { return leftInFolder_; }

    // The text of the last failure to pass a file on, until a later success.
    std::optional<QString> lastForwardError() const { return lastForwardError_; }

    // Handlings of files started and not yet finished.
    int filesInProgress() const { return filesInProgress_; }
    // Files left to be tried again after the retry time.
    int filesAwaitingRetry() const { return int(awaitingRetry_.size()); }
    // Handlings waiting for a file's settling time to pass.
    int filesSettling() const { return int(sleepers_.size()); }
    // Files whose hand-off failed, left in the folder for a later try.
    int filesAwaitingHandOff() const { return int(handOffWaiting_.size()); }
    const IntakeTiming &timing() const { return timing_; }

    static constexpr qint64 clearAfterSeconds = 14 * 24 * 3600;

private:
    enum class Outcome { Done, Changed };

    QCoro::Task<Outcome> storeOnce(QString path);
    // Waits until the file's size and modification time stay the same for a
    // whole settling time. Absent when the intake stops meanwhile.
    QCoro::Task<std::optional<FileStamp>> settle(QString path);
    // For a stored HPR file: forwards it, then deletes the original. Changed
    // when the file changed since it was read, so it is waited for and read again.
    QCoro::Task<Outcome> passOnAfterStoring(QString path, FileStamp stamp);
    // Deletes a handled file from the watched folder, or notes that it stays.
    void removeOriginal(const QString &path);
    // Waits for delay, or until stop(); true when the intake still runs as before.
    QCoro::Task<bool> pause(std::chrono::milliseconds delay);
    void wake(int sleeper);
    void retryLater(const QString &path);
    void retryAwaiting();
    QCoro::Task<> rescan(quint64 generation);

    // One hand-off: skipped without a hand-off folder, or forwarded, or failed
    // (printed, once for as long as the file waits for the same reason).
    struct HandOff {
        enum class Result { skipped, forwarded, failed } result = Result::skipped;
        std::optional<SourceStamp> copied;
        ForwardFailure::Kind failure = ForwardFailure::Kind::other;
        QString failureText;
    };
    QCoro::Task<HandOff> handOff(QString path, std::optional<FileIdentity> expected);
    // Keeps a file whose hand-off failed for a later try.
    void awaitHandOff(const QString &path, const HandOff &failed);
    // Tries again the files waiting for their hand-off whose obstacle is
    // gone; with everything, also those that failed for any other reason.
    QCoro::Task<> retryHandOffs(quint64 generation, bool everything);

    AppDatabase &database_;
    SettingsRepository &settings_;
    Clock &clock_;
    IntakeTiming timing_;
    FileOperations &files_;
    IntakeStorage storage_;
    Subscription databaseWatch_;
    std::unique_ptr<FolderWatcher> folderWatch_;
    quint64 runGeneration_ = 0;
    quint64 stops_ = 0;
    int filesInProgress_ = 0;
    std::optional<QString> lastForwardError_;
    LeftInFolderHolder leftInFolder_;
    QSet<QString> beingHandled_;
    QSet<QString> awaitingRetry_;
    // Links of the folder already told about in this run.
    QSet<QString> linksSeen_;
    QString folder_;
    // The files of the last listing, by path, as they were then.
    QHash<QString, FileStamp> listed_;
    Subscription rescanTimer_;
    bool rescanning_ = false;
    Subscription retryTimer_;
    struct HandOffWait {
        ForwardFailure::Kind why = ForwardFailure::Kind::other;
        QString said; // the failure printed for it
    };
    // By absolute path.
    QHash<QString, HandOffWait> handOffWaiting_;
    Subscription handOffPoll_;
    struct Sleeper {
        std::coroutine_handle<> waiting;
        Subscription timer;
    };
    std::map<int, Sleeper> sleepers_;
    int nextSleeper_ = 0;
};

} // namespace vedurix
