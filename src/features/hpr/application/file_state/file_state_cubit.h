#pragma once

#include "common/clock.h"
#include "common/errors.h"
#include "common/state_holder.h"
#include "features/hpr/application/file_state/file_state_state.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <memory>
#include <optional>

namespace vedurix {

class AppDatabase;
class FolderWatcher;
class SettingsRepository;

// What was read of an original file: kept to tell, before the original is
// deleted, whether it changed after it was read.
struct FileStamp {
    qint64 size = -1;
    QDateTime modified;
    bool operator==(const FileStamp &) const = default;
};

// An HPR file read, digested and compressed, ready to be inserted.
struct IntakeRecord {
    SyncedFileDto file;
    FileStamp stamp;
};

// Reads the file at path and builds its record. Runs on a worker thread.
// Throws IntakeError when the file cannot be read.
IntakeRecord readDigestCompress(const QString &path);

class IntakeError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// The folder intake: watches the selected HPR folder, stores every HPR file
// gzip-compressed with its MD5 digest, and publishes the stored files. Every
// file of the folder is then passed on to the hand-off folder when one is set,
// and the original leaves the folder only once its copy is complete.
class FileStateCubit : public StateHolder<FileStateState> {
public:
    // The settings are read only for the hand-off folder, afresh on every pass.
    FileStateCubit(AppDatabase &database, SettingsRepository &settings, Clock &clock = Clock::system());
    ~FileStateCubit() override;

    // Starts, or restarts, the intake of folder. Completes once the folder
    // watch is set up; the files found at the start are still being handled.
    QCoro::Task<> run(QString folder);
    // Ends both watches; the state keeps its last value.
    void stop();

    QCoro::Task<> take(QString path);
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
    QCoro::Task<> deleteAllFiles();
    QCoro::Task<> deleteSyncedFiles();

    // The text of the last failure to pass a file on, until a later success.
    std::optional<QString> lastForwardError() const { return lastForwardError_; }

    // Handlings of files started and not yet finished.
    int filesInProgress() const { return filesInProgress_; }

    static constexpr qint64 clearAfterSeconds = 14 * 24 * 3600;

private:
    // For a stored HPR file: forwards it, then deletes the original unless it
    // changed since it was read.
    QCoro::Task<> passOnAfterStoring(QString path, FileStamp stamp);

    AppDatabase &database_;
    SettingsRepository &settings_;
    Clock &clock_;
    Subscription databaseWatch_;
    std::unique_ptr<FolderWatcher> folderWatch_;
    quint64 runGeneration_ = 0;
    int filesInProgress_ = 0;
    std::optional<QString> lastForwardError_;
};

} // namespace vedurix
