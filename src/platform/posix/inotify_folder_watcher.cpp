#include "platform/folder_watcher.h"
#include "platform/platform_errors.h"

#include "common/console.h"

#include <QDir>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace vedurix {
namespace {
class InotifyFolderWatcher final : public FolderWatcher {
public:
    InotifyFolderWatcher(const QString &folder, std::function<void(const FolderEvent &)> onEvent)
        : folder_(QDir(folder).absolutePath()), onEvent_(std::move(onEvent)) {
        fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0)
            throw FolderWatchError(QStringLiteral("Could not watch %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        // Only complete files: one moved in, or one whose writer closed it.
        const int watch = inotify_add_watch(fd_, QFile::encodeName(folder_).constData(),
                                            IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR);
        if (watch < 0) {
            const int error = errno;
            ::close(fd_);
            throw FolderWatchError(QStringLiteral("Could not watch %1: %2").arg(folder, QString::fromLocal8Bit(std::strerror(error))));
        }
        notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(), [this] { readEvents(); });
    }

    ~InotifyFolderWatcher() override {
        *alive_ = false;
        // The watcher may end from inside the notifier's own signal.
        notifier_->setEnabled(false);
        notifier_.release()->deleteLater();
        ::close(fd_);
    }

private:
    void readEvents() {
        alignas(inotify_event) char buffer[16384];
        while (true) {
            const ssize_t length = ::read(fd_, buffer, sizeof buffer);
            if (length <= 0)
                return;
            for (ssize_t offset = 0; offset < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + offset);
                offset += ssize_t(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW)
                    printLine(QStringLiteral("Too many changes at once in ") + folder_ +
                              QStringLiteral("; files left behind are taken at the next start"));
                if (event->len == 0 || (event->mask & IN_ISDIR))
                    continue;
                const FolderEvent folderEvent{(event->mask & IN_MOVED_TO) ? FolderEventType::Created
                                                                         : FolderEventType::Modified,
                                              folder_ + QLatin1Char('/') + QFile::decodeName(event->name)};
                // The callback may destroy this watcher: deliver from a copy and stop.
                auto alive = alive_;
                onEvent_(folderEvent);
                if (!*alive)
                    return;
            }
        }
    }

    QString folder_;
    std::function<void(const FolderEvent &)> onEvent_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::create(const QString &folder,
                                                     std::function<void(const FolderEvent &)> onEvent) {
    return std::make_unique<InotifyFolderWatcher>(folder, std::move(onEvent));
}

} // namespace vedurix
