#pragma once

// Standard C++ only: the Windows backend builds and is tested without Qt.

#include <optional>
#include <string>

namespace vedurix {

// Why a file operation failed, in the system's own words.
struct FileOperationError {
    std::string message;
};
// Empty when the operation succeeded.
using FileOperationResult = std::optional<FileOperationError>;

// The few file operations whose safe form differs between systems. Paths are
// UTF-8. Callers take these by reference, so a test can hand in one that fails
// where the real disk would not.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    // Copies from to to, replacing a file of that name.
    virtual FileOperationResult copy(const std::string &from, const std::string &to) = 0;
    // Moves from onto to, replacing a file of that name in one step: a reader
    // of to finds the old complete file or the new one, never neither.
    virtual FileOperationResult replace(const std::string &from, const std::string &to) = 0;
    virtual FileOperationResult remove(const std::string &path) = 0;

    // This system's operations.
    static FileOperations &system();
};

// True when another program holds the file open for writing at this moment,
// so what it holds may still be incomplete. False when the file is free or
// cannot be opened at all (reading it then reports why).
bool isHeldByWriter(const std::string &path);

} // namespace vedurix
