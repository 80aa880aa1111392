#pragma once

#include <windows.h>

namespace vedurix {

// Whether this process can make a real window: under Wine only with an X
// display (scripts/test gives the Windows tests one on Xvfb).
inline bool windowsCanBeMade() {
    HWND probe = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    if (!probe)
        return false;
    DestroyWindow(probe);
    return true;
}

inline constexpr const char *noWindowDriver = "no window driver: under Wine, set DISPLAY to an X server (Xvfb)";

} // namespace vedurix
