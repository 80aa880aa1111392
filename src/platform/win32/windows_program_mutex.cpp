#include "platform/win32/windows_program_mutex.h"

#include <windows.h>

namespace vedurix {

WindowsProgramMutex::WindowsProgramMutex(const std::wstring &name)
    // "Local\": this logon session's copy; the name itself tells the users of
    // a session apart.
    : handle_(CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str())) {}

WindowsProgramMutex::~WindowsProgramMutex() {
    if (owned_)
        ReleaseMutex(handle_);
    if (handle_)
        CloseHandle(handle_);
}

bool WindowsProgramMutex::take(std::chrono::milliseconds wait) {
    if (!handle_)
        return false;
    if (owned_)
        return true;
    const DWORD waited = WaitForSingleObject(handle_, DWORD(wait.count()));
    // Abandoned: its owner ended without letting go, and this thread owns it now.
    owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    return owned_;
}

} // namespace vedurix
