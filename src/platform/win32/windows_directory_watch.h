#pragma once

// Win32 only, no Qt: cross-built with MinGW and tested under Wine.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace vedurix {

// What ReadDirectoryChangesW reported for a direct entry of the folder.
enum class DirectoryChange {
    Added,     // created in the folder
    RenamedIn, // renamed or moved to this name
    Modified,  // written to (size or last-write time changed)
    Overflow,  // more changes than the buffer held: some were lost, path is empty
};

// Watches the direct entries of one folder with ReadDirectoryChangesW on a
// thread of its own, overlapped, until destroyed. Files only: entries that
// are folders when the change is looked at, and anything inside them, are
// left out. onChange runs on the watch thread, one change at a time.
class DirectoryWatch {
public:
    using Handler = std::function<void(DirectoryChange change, const std::filesystem::path &path)>;

    // Returns once changes are being read, so nothing after it is missed.
    // Throws std::runtime_error (with the system's message) when the folder
    // cannot be opened or watched.
    DirectoryWatch(const std::filesystem::path &folder, Handler onChange);
    // Stops reading and waits for the thread; no handler runs after this.
    ~DirectoryWatch();

    DirectoryWatch(const DirectoryWatch &) = delete;
    DirectoryWatch &operator=(const DirectoryWatch &) = delete;

private:
    struct Worker;
    std::unique_ptr<Worker> worker_;
};

// The system's text for a Win32 error code, in UTF-8, without a line break.
std::string windowsErrorText(unsigned long code);

} // namespace vedurix
