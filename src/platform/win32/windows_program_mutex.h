#pragma once

// Win32 only, no Qt: cross-built with MinGW and tested under Wine.

#include <chrono>
#include <string>

namespace vedurix {

// A mutex named in the user's logon session that one thread at a time owns.
// The system lets go of it when its owner ends, however it ends, so a crashed
// program leaves nothing behind that a later start must clean up. Taken and
// let go on the same thread (the program's main thread).
class WindowsProgramMutex {
public:
    explicit WindowsProgramMutex(const std::wstring &name);
    ~WindowsProgramMutex();
    WindowsProgramMutex(const WindowsProgramMutex &) = delete;
    WindowsProgramMutex &operator=(const WindowsProgramMutex &) = delete;

    // Whether the system made or opened the mutex at all.
    bool valid() const { return handle_ != nullptr; }
    // Owns it, waiting up to `wait` for its owner to let go; also true when
    // the owner ended without letting go.
    bool take(std::chrono::milliseconds wait);

private:
    void *handle_ = nullptr;
    bool owned_ = false;
};

} // namespace vedurix
