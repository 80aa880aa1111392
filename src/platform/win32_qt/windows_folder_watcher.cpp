// The Qt side of folder watching on Windows: the Win32 watch reports on its
// own thread, and this hands each change to the event loop of the thread
// that created the watcher, as the other platforms do.

#include "platform/folder_watcher.h"
#include "platform/platform_errors.h"
#include "platform/win32/windows_directory_watch.h"

#include "common/console.h"

#include <QDir>
#include <QObject>
#include <QPointer>

#include <stdexcept>

namespace vedurix {
namespace {
class WindowsFolderWatcher final : public FolderWatcher {
public:
    WindowsFolderWatcher(const QString &folder, std::function<void(const FolderEvent &)> onEvent)
        : folder_(QDir(folder).absolutePath()), onEvent_(std::move(onEvent)), context_(new QObject) {
        QPointer<QObject> context(context_);
        auto alive = alive_;
        try {
            watch_ = std::make_unique<DirectoryWatch>(
                std::filesystem::path(QDir::toNativeSeparators(folder_).toStdWString()),
                [this, context, alive](DirectoryChange change, const std::filesystem::path &path) {
                    // Runs on the watch thread: only the queued call touches
                    // this object, on the creating thread, while it lives.
                    const QString file = QDir::fromNativeSeparators(QString::fromStdWString(path.wstring()));
                    QMetaObject::invokeMethod(
                        context.data(), [this, alive, change, file] {
                            if (*alive)
                                deliver(change, file);
                        },
                        Qt::QueuedConnection);
                });
        } catch (const std::runtime_error &error) {
            delete context_;
            throw FolderWatchError(QStringLiteral("Could not watch %1: %2").arg(folder, QString::fromUtf8(error.what())));
        }
    }

    ~WindowsFolderWatcher() override {
        *alive_ = false;
        watch_.reset(); // no handler runs after this
        // The watcher may end from inside one of its own queued calls.
        context_->deleteLater();
    }

private:
    void deliver(DirectoryChange change, const QString &file) {
        switch (change) {
        case DirectoryChange::Overflow:
            printLine(QStringLiteral("Too many changes at once in ") + folder_ +
                      QStringLiteral("; files left behind are taken at the next start"));
            return;
        case DirectoryChange::Added:
        case DirectoryChange::RenamedIn:
            onEvent_(FolderEvent{FolderEventType::Created, file});
            return;
        case DirectoryChange::Modified:
            onEvent_(FolderEvent{FolderEventType::Modified, file});
            return;
        }
    }

    QString folder_;
    std::function<void(const FolderEvent &)> onEvent_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QObject *context_;
    std::unique_ptr<DirectoryWatch> watch_;
};
} // namespace

std::unique_ptr<FolderWatcher> FolderWatcher::create(const QString &folder,
                                                     std::function<void(const FolderEvent &)> onEvent) {
    return std::make_unique<WindowsFolderWatcher>(folder, std::move(onEvent));
}

} // namespace vedurix
