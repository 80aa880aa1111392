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

// The copy as it is on the disk must match the source before it takes the
// final name, since the source is deleted on the strength of it: the same
// size, and for a production file, which may exist nowhere else yet, the same
// MD5 digest.
FileOperationResult checkCopy(const QString &source, const QString &copy) {
    const qint64 expected = QFileInfo(source).size();
    const qint64 written = QFileInfo(copy).size();
    if (written != expected)
        return FileOperationError{
            QStringLiteral("the copy has %1 bytes, not %2").arg(written).arg(expected).toStdString()};
    if (!source.toLower().endsWith(QLatin1String(".hpr")))
        return std::nullopt;
    std::optional<QString> sourceDigest, copyDigest;
    try {
        sourceDigest = md5DigestOfFile(source);
        copyDigest = md5DigestOfFile(copy);
    } catch (const DigestError &error) {
        return FileOperationError{error.what()};
    }
    if (!sourceDigest || !copyDigest)
        return FileOperationError{"the copy could not be read back"};
    if (*sourceDigest != *copyDigest)
        return FileOperationError{"the copy differs from the original"};
    return std::nullopt;
}

QString forwardNow(const QString &source, const QString &folder, FileOperations &files) {
    if (folder.trimmed().isEmpty())
        throw ForwardFailure(QStringLiteral("No folder to forward to."));
    const QFileInfo sourceInfo(source);
    if (isSameFolder(folder, sourceInfo.path()))
        throw ForwardFailure(QStringLiteral("The folder to forward to is the folder being watched."));
    if (!QFileInfo(folder).isDir())
        throw ForwardFailure(QStringLiteral("The folder ") + folder + QStringLiteral(" does not exist."));

    const QString destination = destinationOf(source, folder);
    const std::string part = (destination + QStringLiteral(".part")).toStdString();
    // The copy is complete at its temporary name before it replaces anything,
    // so a failure at either step leaves an older file of that name whole, and
    // a copy that failed is never moved into place.
    FileOperationResult failure = files.copy(source.toStdString(), part);
    if (!failure)
        failure = checkCopy(source, QString::fromStdString(part));
    if (!failure)
        failure = files.replace(part, destination.toStdString());
    if (failure) {
        files.remove(part); // a leftover of a failed copy; it may not exist at all
        throw ForwardFailure(QStringLiteral("Could not write ") + destination + QStringLiteral(": ") +
                             QString::fromStdString(failure->message));
    }
    return destination;
}
} // namespace

QCoro::Task<QString> forwardFile(QString source, QString folder, FileOperations &files) {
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
    auto work = runOn(backgroundPool(), [source, folder, &files] { return forwardNow(source, folder, files); });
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
