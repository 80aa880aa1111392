#include "platform/win32/windows_directory_watch.h"

#include <windows.h>

#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vedurix {
namespace {
std::string utf8(const std::wstring &text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (value && value != INVALID_HANDLE_VALUE)
            CloseHandle(value);
    }
};

bool isFolder(const std::filesystem::path &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

std::string windowsErrorText(unsigned long code) {
    wchar_t *text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring message = length && text ? std::wstring(text, length) : std::wstring();
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty())
        return "error " + std::to_string(code);
    return utf8(message);
}

struct DirectoryWatch::Worker {
    std::filesystem::path folder;
    Handler onChange;
    Handle directory;
    Handle stop;
    Handle completed;
    OVERLAPPED overlapped{};
    // Two buffers: the next read goes into one while the handler looks at
    // the other. DWORD-aligned, as ReadDirectoryChangesW requires; 64 KiB is
    // the most it takes for a folder on a network share.
    std::vector<DWORD> buffers[2] = {std::vector<DWORD>(16 * 1024), std::vector<DWORD>(16 * 1024)};
    int reading = 0;
    std::thread thread;

    bool read() {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = completed.value;
        ResetEvent(completed.value);
        // The file name covers creation, deletion and renames; size and
        // last write cover a file being written. Folders' own names are left
        // out, and so is the subtree.
        std::vector<DWORD> &buffer = buffers[reading];
        return ReadDirectoryChangesW(directory.value, buffer.data(), DWORD(buffer.size() * sizeof(DWORD)), FALSE,
                                     FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                         FILE_NOTIFY_CHANGE_LAST_WRITE,
                                     nullptr, &overlapped, nullptr) != 0;
    }

    void deliver(const std::vector<DWORD> &buffer, DWORD bytes) {
        const auto *base = reinterpret_cast<const BYTE *>(buffer.data());
        for (DWORD offset = 0; offset < bytes;) {
            const auto *info = reinterpret_cast<const FILE_NOTIFY_INFORMATION *>(base + offset);
            const std::filesystem::path path =
                folder / std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
            DirectoryChange change = DirectoryChange::Modified;
            bool wanted = true;
            switch (info->Action) {
            case FILE_ACTION_ADDED: change = DirectoryChange::Added; break;
            case FILE_ACTION_RENAMED_NEW_NAME: change = DirectoryChange::RenamedIn; break;
            case FILE_ACTION_MODIFIED: change = DirectoryChange::Modified; break;
            default: wanted = false; break; // removed, renamed away
            }
            // A folder's last-write time changes with its contents: that is a
            // change inside a subfolder, not one of the folder's files.
            if (wanted && !isFolder(path))
                onChange(change, path);
            if (info->NextEntryOffset == 0)
                break;
            offset += info->NextEntryOffset;
        }
    }

    void finishRead() {
        // The read must be over before its buffer goes away.
        CancelIoEx(directory.value, &overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(directory.value, &overlapped, &ignored, TRUE);
    }

    void run(std::promise<void> &started) {
        if (!read()) {
            started.set_exception(std::make_exception_ptr(std::runtime_error(windowsErrorText(GetLastError()))));
            return;
        }
        started.set_value();
        while (true) {
            const HANDLE waitFor[2] = {stop.value, completed.value};
            if (WaitForMultipleObjects(2, waitFor, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) {
                finishRead();
                return;
            }
            DWORD bytes = 0;
            if (!GetOverlappedResult(directory.value, &overlapped, &bytes, FALSE)) {
                if (GetLastError() != ERROR_NOTIFY_ENUM_DIR)
                    return; // the folder went away, or the handle broke
                bytes = 0;
            }
            // The next read starts before the handler runs, so changes made
            // meanwhile queue up in the system instead of being lost.
            const int received = reading;
            reading = 1 - reading;
            const bool more = read();
            // Zero bytes: the system had more changes than fitted and kept none.
            if (bytes == 0)
                onChange(DirectoryChange::Overflow, {});
            else
                deliver(buffers[received], bytes);
            if (!more)
                return;
        }
    }
};

DirectoryWatch::DirectoryWatch(const std::filesystem::path &folder, Handler onChange)
    : worker_(std::make_unique<Worker>()) {
    worker_->folder = folder;
    worker_->onChange = std::move(onChange);
    worker_->directory.value =
        CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (worker_->directory.value == INVALID_HANDLE_VALUE)
        throw std::runtime_error(windowsErrorText(GetLastError()));
    worker_->stop.value = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    worker_->completed.value = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!worker_->stop.value || !worker_->completed.value)
        throw std::runtime_error(windowsErrorText(GetLastError()));

    std::promise<void> started;
    std::future<void> ready = started.get_future();
    Worker *worker = worker_.get();
    worker_->thread = std::thread([worker, &started] { worker->run(started); });
    try {
        ready.get();
    } catch (...) {
        worker_->thread.join();
        throw;
    }
}

DirectoryWatch::~DirectoryWatch() {
    SetEvent(worker_->stop.value);
    worker_->thread.join();
}

} // namespace vedurix
