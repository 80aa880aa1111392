#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

#ifdef _WIN32
#include "platform/win32/windows_pipe_owner.h"
#include "platform/win32/windows_program_mutex.h"

#include <windows.h>
#else
#include "platform/private_folder.h"
#endif

namespace vedurix {
namespace {

constexpr QByteArrayView showRequest = "show\n";

int remainingMs(const QDeadlineTimer &deadline) { return int(std::max<qint64>(deadline.remainingTime(), 0)); }

// Asks the program listening on `name` to show itself; false when none
// answers in time.
bool askToShow(const QString &name, QDeadlineTimer deadline) {
#ifdef _WIN32
    // The running program may then bring its window to the front.
    AllowSetForegroundWindow(ASFW_ANY);
#endif
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(remainingMs(deadline)))
        return false;
#ifdef _WIN32
    // Another account may have made a pipe of this name first: it is told nothing.
    if (!pipeServerIsThisUser(reinterpret_cast<void *>(socket.socketDescriptor()))) {
        socket.abort();
        return false;
    }
#endif
    socket.write(showRequest.data(), showRequest.size());
    // Read by the other side once its answer comes back.
    const bool answered =
        socket.waitForBytesWritten(remainingMs(deadline)) && socket.waitForReadyRead(remainingMs(deadline));
    socket.disconnectFromServer();
    return answered;
}

#ifndef _WIN32
// This user's own folder for the lock and the socket: in the runtime folder
// the session gives the user, else in the user's cache. Never the shared
// temporary folder, where another account could take the names first and
// keep the program from starting. Empty when there is no such folder.
QString privateRunFolder() {
    QStringList candidates;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        candidates.append(QDir(runtime).filePath(QStringLiteral("vedurix-uploader")));
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (QDir::isAbsolutePath(cache) && QDir().mkpath(cache))
        candidates.append(QDir(cache).filePath(QStringLiteral("vedurix-uploader")));
    for (const QString &folder : candidates)
        if (makePrivateFolder(QFile::encodeName(folder).toStdString()))
            return folder;
    return {};
}
#endif

} // namespace

// What the one running program holds.
class SingleInstance::Hold {
public:
#ifdef _WIN32
    // The system lets go of the mutex when the program ends, however it ends.
    Hold(const QString &name, const QString &) : mutex_(name.toStdWString()) {}
    bool take(std::chrono::milliseconds wait) { return mutex_.take(wait); }
    bool usable() const { return mutex_.valid(); }

private:
    WindowsProgramMutex mutex_;
#else
    // The lock file names its process: one whose program died is taken over.
    Hold(const QString &name, const QString &folder) {
        if (folder.isEmpty())
            return;
        lock_.emplace(QDir(folder).filePath(name + QStringLiteral(".lock")));
        // Never stale by age: the program runs for weeks.
        lock_->setStaleLockTime(0);
    }
    bool take(std::chrono::milliseconds wait) { return lock_ && lock_->tryLock(wait); }
    bool usable() const {
        return lock_ && (lock_->error() == QLockFile::NoError || lock_->error() == QLockFile::LockFailedError);
    }

private:
    std::optional<QLockFile> lock_;
#endif
};

QString SingleInstance::defaultName() {
    // Per user: other users of the machine run their own copies.
    const QByteArray user = QCryptographicHash::hash(QDir::homePath().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("vedurix-uploader-") + QString::fromLatin1(user.left(16));
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString &name, const QString &folder,
                                                      std::chrono::milliseconds patience) {
#ifdef _WIN32
    const QString lockFolder = folder;
    const QString socketName = name; // a pipe of this name
#else
    const QString lockFolder = folder.isEmpty() ? privateRunFolder() : folder;
    // The socket beside the lock, out of the shared temporary folder too.
    const QString socketName =
        lockFolder.isEmpty() ? QString() : QDir(lockFolder).filePath(name + QStringLiteral(".socket"));
#endif
    auto hold = std::make_unique<Hold>(name, lockFolder);
    const QDeadlineTimer deadline(patience);
    // Asked again while the lock stays taken: the program that holds it may not
    // listen yet, or may be ending and let go within moments (a start right
    // after it, as a double-click while it closes, still runs).
    while (!hold->take(std::chrono::milliseconds(100))) {
        // The lock cannot be had at all (no private folder): run rather than
        // not at all.
        if (!hold->usable())
            break;
        if (askToShow(socketName, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), 1000))) ||
            deadline.hasExpired())
            return nullptr;
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!socketName.isEmpty()) {
        // A socket left behind by a program that died holds the name on Unix.
        QLocalServer::removeServer(socketName);
        server->listen(socketName);
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(std::move(hold), std::move(server)));
}

SingleInstance::SingleInstance(std::unique_ptr<Hold> hold, std::unique_ptr<QLocalServer> server)
    : hold_(std::move(hold)), server_(std::move(server)) {
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::onConnection);
}

SingleInstance::~SingleInstance() {
    // The lock first, so a start that comes as this one ends runs.
    hold_.reset();
#ifdef _WIN32
    // The listening pipe is left to the end of the process: closing it under
    // Wine waits for a connection that never comes.
    (void)server_.release();
#endif
}

void SingleInstance::onConnection() {
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Only a whole request counts; anything else on the socket is ignored.
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(64);
            if (line == showRequest.toByteArray()) {
                socket->write("ok\n");
                socket->flush();
                Q_EMIT showRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace vedurix
