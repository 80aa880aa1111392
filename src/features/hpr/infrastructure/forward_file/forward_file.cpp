#include "features/hpr/infrastructure/forward_file/forward_file.h"

#include "common/worker.h"
#include "features/hpr/infrastructure/digest/md5_digest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QSet>

#include <chrono>
#include <optional>

namespace vedurix {
namespace {
constexpr std::chrono::seconds pollInterval(2);
constexpr std::chrono::seconds writeLimit(30);

QString canonicalFolder(const QString &path) {
    QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
#ifdef Q_OS_WIN
    absolute = QDir::toNativeSeparators(absolute).toLower();
#endif
    return absolute;
}

QString destinationOf(const QString &source, const QString &folder) {
    return QDir::toNativeSeparators(QDir(folder).filePath(QFileInfo(source).fileName()));
}

// Destinations being written right now. Two forwardings of one name would
// share the ".part" file: the later one truncates it under the earlier one,
// which could then rename a torn copy into place and let its original be
// deleted. So the later one fails instead, and its file stays for a later try.
QSet<QString> &destinationsInProgress() {
    static QSet<QString> inProgress; // used on the UI thread only
    return inProgress;
}

// Why the copy at copy is not the source's bytes, or nothing when it is: the
// same size and the same MD5 digest. The source is deleted on the strength of
// it, and for a file that is not stored the copy becomes the only one.
std::optional<QString> copyDiffers(const QString &source, const QString &copy) {
    const qint64 expected = QFileInfo(source).size();
    const qint64 written = QFileInfo(copy).size();
    if (written != expected)
        return QStringLiteral("the copy has %1 bytes, not %2").arg(written).arg(expected);
    std::optional<QString> sourceDigest, copyDigest;
    try {
        sourceDigest = md5DigestOfFile(source);
        copyDigest = md5DigestOfFile(copy);
    } catch (const DigestError &error) {
        return error.message();
    }
    if (!sourceDigest || !copyDigest)
        return QStringLiteral("the copy could not be read back");
    if (*sourceDigest != *copyDigest)
        return QStringLiteral("the copy differs from the original");
    return std::nullopt;
}

ForwardFailure nameTaken(const QString &destination) {
    return ForwardFailure(destination + QStringLiteral(" is taken by a different file; waiting until it is gone"),
                          ForwardFailure::Kind::nameTaken);
}

ForwardFailure changedMeanwhile(const QString &destination) {
    return ForwardFailure(QStringLiteral("Could not write ") + destination +
                              QStringLiteral(": the original changed while it was copied"),
                          ForwardFailure::Kind::sourceChanged);
}

// The source as it is just before it is copied. What was checked when it was
// first seen may no longer hold: it may have become a link, or another file
// may have taken its name.
SourceStamp stampBeforeCopy(const QString &source, const std::optional<FileIdentity> &expected) {
    const QString shown = QDir::toNativeSeparators(source);
    if (isLink(source.toStdString()))
        throw ForwardFailure(QStringLiteral("Could not read ") + shown + QStringLiteral(": it is a link"),
                             ForwardFailure::Kind::sourceChanged);
    const std::optional<SourceStamp> stamp = sourceStampOf(source);
    if (!stamp)
        throw ForwardFailure(QStringLiteral("Could not read ") + shown + QStringLiteral(": it is not there"));
    if (expected && stamp->identity != *expected)
        throw ForwardFailure(QStringLiteral("Could not read ") + shown +
                                 QStringLiteral(": another file has taken its name"),
                             ForwardFailure::Kind::sourceChanged);
    return *stamp;
}

// True when the file at destination is a plain file with source's bytes:
// the same file, handed off before.
bool holdsTheSameBytes(const QString &destination, const QString &source) {
    return !isLink(destination.toStdString()) && QFileInfo(destination).isFile() && !copyDiffers(source, destination);
}

Forwarded forwardNow(const QString &source, const QString &folder, FileOperations &files,
                     const std::optional<FileIdentity> &expected) {
    if (folder.trimmed().isEmpty())
        throw ForwardFailure(QStringLiteral("No folder to forward to."));
    const QFileInfo sourceInfo(source);
    if (isSameFolder(folder, sourceInfo.path()))
        throw ForwardFailure(QStringLiteral("The folder to forward to is the folder being watched."));
    if (!QFileInfo(folder).isDir())
        throw ForwardFailure(QStringLiteral("The folder ") + folder + QStringLiteral(" does not exist."),
                             ForwardFailure::Kind::folderMissing);

    const QString destination = destinationOf(source, folder);
    const std::string part = (destination + QStringLiteral(".part")).toStdString();
    const SourceStamp stamp = stampBeforeCopy(source, expected);
    const auto unchanged = [&] { return sourceStampOf(source) == stamp; };

    // A file of that name that the other program has not taken yet may exist
    // nowhere else; it is never replaced.
    if (nameInUse(destination)) {
        if (!holdsTheSameBytes(destination, source))
            throw nameTaken(destination);
        if (!unchanged())
            throw changedMeanwhile(destination);
        return {destination, stamp, true};
    }

    // The ".part" is made new: whatever has its name, a link planted there
    // included, is removed first rather than written through.
    files.remove(part);
    const auto failWith = [&](const QString &why) {
        files.remove(part);
        return ForwardFailure(QStringLiteral("Could not write ") + destination + QStringLiteral(": ") + why);
    };
    if (const FileOperationResult failure = files.copy(source.toStdString(), part))
        throw failWith(QString::fromStdString(failure->message));
    // A writer may have added to the original during the copy, or after it.
    if (!unchanged()) {
        files.remove(part);
        throw changedMeanwhile(destination);
    }
    if (const std::optional<QString> differs = copyDiffers(source, QString::fromStdString(part)))
        throw failWith(*differs);
    if (!unchanged()) {
        files.remove(part);
        throw changedMeanwhile(destination);
    }
    if (const FileOperationResult failure = files.moveToFreeName(part, destination.toStdString())) {
        if (!failure->nameTaken)
            throw failWith(QString::fromStdString(failure->message));
        // Taken while the copy was written.
        const bool same = holdsTheSameBytes(destination, QString::fromStdString(part));
        files.remove(part);
        if (!same)
            throw nameTaken(destination);
        return {destination, stamp, true};
    }
    return {destination, stamp, false};
}
} // namespace

std::optional<SourceStamp> sourceStampOf(const QString &path) {
    if (isLink(path.toStdString()))
        return std::nullopt;
    const QFileInfo info(path);
    if (!info.isFile())
        return std::nullopt;
    const std::optional<FileIdentity> identity = fileIdentity(path.toStdString());
    if (!identity)
        return std::nullopt;
    return SourceStamp{info.size(), info.lastModified(), *identity};
}

bool nameInUse(const QString &path) { return QFileInfo::exists(path) || isLink(path.toStdString()); }

QCoro::Task<Forwarded> forwardFile(QString source, QString folder, FileOperations &files,
                                   std::optional<FileIdentity> expected) {
    const QString destination = destinationOf(source, folder);
    const QString key = canonicalFolder(destination);
    if (!folder.trimmed().isEmpty() && destinationsInProgress().contains(key))
        throw ForwardFailure(QStringLiteral("Could not write ") + destination +
                             QStringLiteral(": another copy of this file is being written"));
    destinationsInProgress().insert(key);
    struct Release {
        QString key;
        ~Release() { destinationsInProgress().remove(key); }
    } release{key};
    // A hand-off folder on a slow or vanished drive must not stall the window.
    auto work = runOn(backgroundPool(),
                      [source, folder, &files, expected] { return forwardNow(source, folder, files, expected); });
    co_return co_await std::move(work);
}

QCoro::Task<bool> waitUntilWritten(QString file, Clock &clock) {
    const QDateTime deadline = clock.now().addSecs(writeLimit.count());
    std::optional<qint64> previous;
    while (clock.now() < deadline) {
        const QFileInfo info(file);
        if (!info.isFile())
            co_return false; // vanished, or never a file
        const qint64 size = info.size();
        if (previous == size)
            co_return true;
        previous = size;
        auto pause = clock.sleep(pollInterval);
        co_await std::move(pause);
    }
    co_return false;
}

bool isSameFolder(const QString &a, const QString &b) {
    const QString left = a.trimmed();
    const QString right = b.trimmed();
    if (left.isEmpty() || right.isEmpty())
        return false;
    if (canonicalFolder(left) == canonicalFolder(right))
        return true;
    // Another name can lead to the same folder: a link, a junction, a mapped
    // drive, a short name. Only the folder's identity tells.
    const auto leftIdentity = fileIdentity(QDir::current().absoluteFilePath(left).toStdString());
    return leftIdentity && leftIdentity == fileIdentity(QDir::current().absoluteFilePath(right).toStdString());
}

} // namespace vedurix
