// Win32 only, no Qt: cross-built with MinGW and tested under Wine through the
// hand-off and intake tests.

#include "platform/file_operations.h"

#include <windows.h>

namespace vedurix {
namespace {
std::wstring widen(const std::string &text) {
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(size > 0 ? size : 0), L'\0');
    if (size > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), wide.data(), size);
    return wide;
}

// The system's text for an error code, without the line break it ends with.
FileOperationError lastError() {
    const DWORD code = GetLastError();
    wchar_t *buffer = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::string message;
    if (length > 0 && buffer) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, buffer, int(length), nullptr, 0, nullptr, nullptr);
        message.resize(size_t(size > 0 ? size : 0));
        if (size > 0)
            WideCharToMultiByte(CP_UTF8, 0, buffer, int(length), message.data(), size, nullptr, nullptr);
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
            message.pop_back();
    }
    if (buffer)
        LocalFree(buffer);
    if (message.empty())
        message = "error " + std::to_string(code);
    return FileOperationError{message};
}

FileOperationResult takenOrLast() {
    const DWORD code = GetLastError();
    FileOperationError failure = lastError();
    failure.nameTaken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
    return failure;
}

class WindowsFileOperations final : public FileOperations {
public:
    // Fail-if-exists is CREATE_NEW underneath: any existing name, a link
    // included, is refused, so nothing is written through one. The bytes are
    // flushed before this returns, since the original may be deleted right after.
    FileOperationResult copy(const std::string &from, const std::string &to) override {
        const std::wstring target = widen(to);
        if (!CopyFileExW(widen(from).c_str(), target.c_str(), nullptr, nullptr, nullptr,
                         COPY_FILE_FAIL_IF_EXISTS | COPY_FILE_COPY_SYMLINK))
            return takenOrLast();
        const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return lastError();
        const BOOL flushed = FlushFileBuffers(file);
        FileOperationResult result = flushed ? std::nullopt : FileOperationResult(lastError());
        CloseHandle(file);
        return result;
    }

    // Without MOVEFILE_REPLACE_EXISTING the move fails on a taken name; it is
    // on disk before the call returns, so the original may be deleted after it.
    FileOperationResult moveToFreeName(const std::string &from, const std::string &to) override {
        if (!MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_WRITE_THROUGH))
            return takenOrLast();
        return std::nullopt;
    }

    // DeleteFileW removes a file link itself, never what it leads to.
    FileOperationResult remove(const std::string &path) override {
        if (!DeleteFileW(widen(path).c_str()))
            return lastError();
        return std::nullopt;
    }
};
} // namespace

FileOperations &FileOperations::system() {
    static WindowsFileOperations operations;
    return operations;
}

// Sharing only reading refuses the open while any other handle may write,
// which is what a writer still busy with the file has.
bool isHeldByWriter(const std::string &path) {
    const HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
    }
    CloseHandle(file);
    return false;
}

std::optional<FileIdentity> fileIdentity(const std::string &path) {
    // Backup semantics let a folder be opened; no access is asked for, so
    // neither sharing nor a writer stands in the way.
    const HANDLE file = CreateFileW(widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!known)
        return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (std::uint64_t(info.nFileIndexHigh) << 32) | std::uint64_t(info.nFileIndexLow)};
}

// A reparse point names its kind in its tag; only a link's leads elsewhere.
// The tag comes with the folder entry, so the file itself is not opened (which
// would download a cloud file).
bool isLink(const std::string &path) {
    WIN32_FIND_DATAW entry{};
    const HANDLE found = FindFirstFileW(widen(path).c_str(), &entry);
    if (found == INVALID_HANDLE_VALUE)
        return false;
    FindClose(found);
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && isLinkReparseTag(entry.dwReserved0);
}

} // namespace vedurix
