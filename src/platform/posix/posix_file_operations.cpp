#include "platform/file_operations.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vedurix {
namespace {
namespace fs = std::filesystem;

FileOperationResult outcome(const std::error_code &error) {
    if (!error)
        return std::nullopt;
    return FileOperationError{error.message()};
}

class PosixFileOperations final : public FileOperations {
public:
    FileOperationResult copy(const std::string &from, const std::string &to) override {
        std::error_code error;
        fs::copy_file(fs::path(from), fs::path(to), fs::copy_options::overwrite_existing, error);
        return outcome(error);
    }

    // rename(2) replaces the target atomically.
    FileOperationResult replace(const std::string &from, const std::string &to) override {
        std::error_code error;
        fs::rename(fs::path(from), fs::path(to), error);
        return outcome(error);
    }

    FileOperationResult remove(const std::string &path) override {
        std::error_code error;
        if (!fs::remove(fs::path(path), error) && !error)
            return FileOperationError{std::make_error_code(std::errc::no_such_file_or_directory).message()};
        return outcome(error);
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

} // namespace vedurix
