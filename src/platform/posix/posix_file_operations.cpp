#include "platform/file_operations.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vedurix {
namespace {
namespace fs = std::filesystem;

FileOperationResult lastErrno() {
    return FileOperationError{std::error_code(errno, std::generic_category()).message()};
}

// Waits until what was written to path, or to the entries of the folder at
// path, is on the disk.
FileOperationResult syncPath(const std::string &path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return lastErrno();
    const bool synced = ::fsync(fd) == 0;
    FileOperationResult result = synced ? std::nullopt : lastErrno();
    ::close(fd);
    return result;
}

FileOperationResult syncFolderOf(const std::string &path) {
    const fs::path folder = fs::path(path).parent_path();
    return syncPath(folder.empty() ? std::string(".") : folder.string(), O_RDONLY | O_DIRECTORY);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool nameTakenError(int error) { return error == EEXIST || error == ENOTEMPTY; }

FileOperationResult takenOr(int error) {
    FileOperationError failure{std::error_code(error, std::generic_category()).message()};
    failure.nameTaken = nameTakenError(error);
    return failure;
}

class PosixFileOperations final : public FileOperations {
public:
    // O_EXCL with O_CREAT refuses any existing name, a dangling link
    // included, so the copy cannot be steered into another file. The copy's
    // bytes are on the disk when this returns: the original may be deleted
    // right after, and a power cut must not leave an empty copy.
    FileOperationResult copy(const std::string &from, const std::string &to) override {
        Descriptor in{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)};
        if (in.fd < 0)
            return lastErrno();
        Descriptor out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666)};
        if (out.fd < 0)
            return takenOr(errno);
        std::vector<char> buffer(1 << 20);
        while (true) {
            const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return lastErrno();
            if (got == 0)
                break;
            for (ssize_t written = 0; written < got;) {
                const ssize_t put = ::write(out.fd, buffer.data() + written, size_t(got - written));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put < 0)
                    return lastErrno();
                written += put;
            }
        }
        if (::fsync(out.fd) != 0)
            return lastErrno();
        return std::nullopt;
    }

    // renameat2 with RENAME_NOREPLACE checks and renames in one step. File
    // systems without it (some network and FUSE ones) get a hard link, which
    // fails on a taken name just as well; those without hard links either (FAT)
    // get a look and a rename, where only a file made between the two could
    // be replaced. The folder is synced after it so that the new name itself
    // survives a power cut.
    FileOperationResult moveToFreeName(const std::string &from, const std::string &to) override {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
            const int renameError = errno;
            if (renameError != EINVAL && renameError != ENOSYS && renameError != EOPNOTSUPP)
                return takenOr(renameError);
            if (::link(from.c_str(), to.c_str()) == 0) {
                ::unlink(from.c_str());
            } else {
                const int linkError = errno;
                if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != EXDEV)
                    return takenOr(linkError);
                struct stat there {};
                if (::lstat(to.c_str(), &there) == 0)
                    return takenOr(EEXIST);
                if (::rename(from.c_str(), to.c_str()) != 0)
                    return lastErrno();
            }
        }
        return syncFolderOf(to);
    }

    FileOperationResult remove(const std::string &path) override {
        if (::unlink(path.c_str()) != 0)
            return lastErrno();
        return std::nullopt;
    }
};
} // namespace

FileOperations &FileOperations::system() {
    static PosixFileOperations operations;
    return operations;
}

// There are no share modes here to refuse a writer, and an open file
// descriptor cannot be seen from outside without searching every process. A
// writer that wants its file left alone takes an exclusive advisory lock on
// it, which a shared lock that cannot be granted at once reveals.
bool isHeldByWriter(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also releases the shared lock
    return held;
}

std::optional<FileIdentity> fileIdentity(const std::string &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return FileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
}

bool isLink(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

} // namespace vedurix
