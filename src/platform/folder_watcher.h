#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace vedurix {

// What happened to an entry of a watched folder. The numbers are the ones the
// intake prints.
enum class FolderEventType { Created = 1, Modified = 2 };

struct FolderEvent {
    FolderEventType type;
    QString path;
};

// Watches the direct entries of one folder, not its subfolders, until destroyed.
// Events arrive on the creating thread's event loop.
//
// A file is reported once it is complete as far as the platform can tell: on
// Linux when it is moved into the folder (Created) or when a writer closes it
// (Modified), never while a writer still has it open.
class FolderWatcher {
public:
    virtual ~FolderWatcher() = default;

    // Throws FolderWatchError when the folder cannot be watched.
    static std::unique_ptr<FolderWatcher> create(const QString &folder, std::function<void(const FolderEvent &)> onEvent);
};

} // namespace vedurix
