#pragma once

// Standard C++ only: the Windows backend builds and is tested without Qt.

#include <cstdint>
#include <optional>
#include <string>

namespace vedurix {

// Why a file operation failed, in the system's own words.
struct FileOperationError {
    std::string message;
    // The target name was in use already (by a file, a folder or a link).
    bool nameTaken = false;
};
// Empty when the operation succeeded.
using FileOperationResult = std::optional<FileOperationError>;

// The few file operations whose safe form differs between systems. Paths are
// UTF-8. Callers take these by reference, so a test can hand in one that fails
// where the real disk would not.
class FileOperations {
public:
    virtual ~FileOperations() = default;

    // Copies from to a new file to; fails with nameTaken when anything has
    // that name, a link included, so nothing is ever written through one.
    // from is not followed when it is a link. The copy's bytes are on the
    // disk when it returns.
    virtual FileOperationResult copy(const std::string &from, const std::string &to) = 0;
    // Renames from to to in one step, but only while no file has the name to:
    // then it fails with nameTaken and both stay as they were. The new name
    // is on the disk when it returns.
    virtual FileOperationResult moveToFreeName(const std::string &from, const std::string &to) = 0;
    // Removes the name path; a link goes, not what it leads to.
    virtual FileOperationResult remove(const std::string &path) = 0;

    // This system's operations.
    static FileOperations &system();
};

// True when another program holds the file open for writing at this moment,
// so what it holds may still be incomplete. False when the file is free or
// cannot be opened at all (reading it then reports why).
bool isHeldByWriter(const std::string &path);

// What tells a file or folder apart from every other on this computer,
// whatever name it is reached by (a link, a mapped drive, a short name): the
// device and inode, or the volume serial number and file index.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity &) const = default;
};

// The identity of what path names, following links; absent when it cannot be
// opened.
std::optional<FileIdentity> fileIdentity(const std::string &path);

// True when path itself is a link to something else: a symbolic link, or on
// Windows a junction or mount point. What it points to is not looked at.
bool isLink(const std::string &path);

// Which of Windows' reparse points lead elsewhere: symbolic links and mount
// points (junctions). Every other kind (a cloud file not yet downloaded, a
// deduplicated file, ...) holds the file's own content and is read as a file.
inline constexpr std::uint32_t reparseTagSymlink = 0xA000000CU;    // IO_REPARSE_TAG_SYMLINK
inline constexpr std::uint32_t reparseTagMountPoint = 0xA0000003U; // IO_REPARSE_TAG_MOUNT_POINT
constexpr bool isLinkReparseTag(std::uint32_t tag) { return tag == reparseTagSymlink || tag == reparseTagMountPoint; }

} // namespace vedurix
