// The built vedurix_uploader.exe: its resources, and the program itself
// started on the toolkit's Windows platform.

#include "platform/product_version.h"
#include "platform/win32/windows_host.h"
#include "platform/window_fit.h"
#include "real_window.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vedurix {
namespace {

const std::filesystem::path program = std::filesystem::path(VEDURIX_HOST_PROGRAM);

std::wstring widen(const std::string &text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
}

std::vector<BYTE> versionBlock() {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
    std::vector<BYTE> block(size);
    if (size == 0 || !GetFileVersionInfoW(program.c_str(), 0, size, block.data()))
        block.clear();
    return block;
}

std::wstring versionText(std::vector<BYTE> &block, const wchar_t *name) {
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    wchar_t *value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void **>(&value), &length) || !value)
        return L"<missing>";
    return std::wstring(value);
}

TEST(HostProgramResources, TheVersionResourceCarriesTheVersionAndTheBuildNumber) {
    const std::string version = VEDURIX_VERSION_TEXT;
    EXPECT_EQ(productVersion(program), std::optional<std::string>(version));

    std::vector<BYTE> block = versionBlock();
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void **>(&fixed), &length));
    ASSERT_TRUE(fixed);
    ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // major.minor.patch and the build number after '+', its fourth part
    // modulo 65536.
    unsigned major = 0, minor = 0, patch = 0;
    unsigned long long build = 0;
    ASSERT_EQ(std::sscanf(version.c_str(), "%u.%u.%u+%llu", &major, &minor, &patch, &build), 4) << version;
    const DWORD high = MAKELONG(minor, major);
    const DWORD low = MAKELONG(WORD(build % 65536), patch);
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);

    EXPECT_EQ(versionText(block, L"FileVersion"), widen(version));
    EXPECT_EQ(versionText(block, L"ProductName"), L"vedurix_uploader");
    EXPECT_EQ(versionText(block, L"InternalName"), L"vedurix_uploader");
    EXPECT_EQ(versionText(block, L"FileDescription"), L"vedurix_uploader");
    EXPECT_EQ(versionText(block, L"OriginalFilename"), L"vedurix_uploader.exe");
    EXPECT_NE(versionText(block, L"CompanyName"), L"<missing>");
    EXPECT_NE(versionText(block, L"LegalCopyright"), L"<missing>");
}

TEST(HostProgramResources, TheManifestAndTheIconAreEmbedded) {
    HMODULE module = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module);
    HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
    ASSERT_TRUE(manifest);
    HGLOBAL loaded = LoadResource(module, manifest);
    ASSERT_TRUE(loaded);
    const std::string text(static_cast<const char *>(LockResource(loaded)), SizeofResource(module, manifest));
    for (const char *expected :
         {"level=\"asInvoker\" uiAccess=\"false\"", ">PerMonitorV2</dpiAwareness>",
          "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
          "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    EXPECT_TRUE(FindResourceW(module, L"IDI_ICON1", MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */));
    HICON icon = static_cast<HICON>(LoadImageW(module, L"IDI_ICON1", IMAGE_ICON, 32, 32, 0));
    EXPECT_TRUE(icon);
    if (icon)
        DestroyIcon(icon);
    FreeLibrary(module);
}

// Puts a value of the current user's registry for one test and then back.
class UserRegistryValue {
public:
    UserRegistryValue(const wchar_t *key, const wchar_t *name) : key_(key), name_(name) {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, key, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS)
            previous_ = value;
    }
    ~UserRegistryValue() {
        if (previous_)
            set(*previous_);
        else
            RegDeleteKeyValueW(HKEY_CURRENT_USER, key_, name_);
    }
    void set(DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key_, name_, REG_DWORD, &value, sizeof(value)), ERROR_SUCCESS);
    }

private:
    const wchar_t *key_;
    const wchar_t *name_;
    std::optional<DWORD> previous_;
};

// The program started with its window on the toolkit's Windows platform,
// its standard output and error going to a file.
class RunningHost {
public:
    enum class Output { file, none };
    enum class Run { untilClosed, untilReady };

    explicit RunningHost(const std::wstring &arguments, Output output = Output::file, Run run = Run::untilClosed) {
        output_ = std::filesystem::temp_directory_path() /
                  ("host_output_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64()));
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE file = CreateFileW(output_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        if (output == Output::file) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = file;
            startup.hStdError = file;
        }
        std::wstring commandLine = L"\"" + program.wstring() + L"\"" + (arguments.empty() ? L"" : L" " + arguments);
        // The test programs run on the offscreen platform; the program gets
        // the real one.
        SetEnvironmentVariableW(L"QT_QPA_PLATFORM", L"windows");
        if (run == Run::untilReady)
            SetEnvironmentVariableW(L"VEDURIX_EXIT_WHEN_READY", L"1");
        started_ = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, output == Output::file, 0,
                                  nullptr, nullptr, &startup, &process_) != 0;
        SetEnvironmentVariableW(L"VEDURIX_EXIT_WHEN_READY", nullptr);
        SetEnvironmentVariableW(L"QT_QPA_PLATFORM", L"offscreen");
        CloseHandle(file);
    }
    ~RunningHost() {
        if (started_) {
            if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
                TerminateProcess(process_.hProcess, 99);
                WaitForSingleObject(process_.hProcess, INFINITE);
            }
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        std::error_code ignored;
        std::filesystem::remove(output_, ignored);
    }
    bool started() const { return started_; }

    // The program's top-level window with the given title, once the test
    // condition holds for it; none when the program ends or a minute passes.
    template <class Condition> HWND waitForWindow(Condition condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            Search search{process_.dwProcessId, nullptr};
            EnumWindows(&RunningHost::visit, reinterpret_cast<LPARAM>(&search));
            if (search.found && condition(search.found))
                return search.found;
            if (WaitForSingleObject(process_.hProcess, 50) != WAIT_TIMEOUT)
                return nullptr;
        }
        return nullptr;
    }

    std::optional<DWORD> waitForExit() {
        if (WaitForSingleObject(process_.hProcess, 60000) != WAIT_OBJECT_0)
            return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_.hProcess, &code);
        return code;
    }

    std::string output() const {
        std::ifstream in(output_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    struct Search {
        DWORD processId;
        HWND found;
    };
    static BOOL CALLBACK visit(HWND window, LPARAM parameter) {
        auto &search = *reinterpret_cast<Search *>(parameter);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t title[64] = {};
        GetWindowTextW(window, title, 64);
        if (owner == search.processId && std::wstring(title) == L"Vedurix uploader") {
            search.found = window;
            return FALSE;
        }
        return TRUE;
    }

    std::filesystem::path output_;
    PROCESS_INFORMATION process_{};
    bool started_ = false;
};

WindowRect outerRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::string describe(const WindowRect &rect) {
    return "(" + std::to_string(rect.x) + ", " + std::to_string(rect.y) + ") " + std::to_string(rect.width) + " x " +
           std::to_string(rect.height);
}

bool runningUnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// An icon's picture: non-premultiplied ARGB pixels, row by row from the top.
struct IconImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;
};

IconImage pixelsOf(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return {};
    IconImage image;
    BITMAP bitmap{};
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = bitmap.bmWidth;
        format.bmiHeader.biHeight = -bitmap.bmHeight;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        image.width = bitmap.bmWidth;
        image.height = bitmap.bmHeight;
        image.argb.resize(size_t(image.width) * size_t(image.height));
        HDC screen = GetDC(nullptr);
        if (GetDIBits(screen, info.hbmColor, 0, UINT(image.height), image.argb.data(), &format, DIB_RGB_COLORS) !=
            image.height)
            image = {};
        ReleaseDC(nullptr, screen);
    }
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    return image;
}

BOOL CALLBACK takeFirstName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
    auto &first = *reinterpret_cast<std::wstring *>(found);
    first = IS_INTRESOURCE(name) ? L"#" + std::to_wstring(reinterpret_cast<std::uintptr_t>(name)) : std::wstring(name);
    return FALSE;
}

// The program's own icon for the given size: its first icon group, the one
// Explorer shows for the file.
IconImage ownIcon(int width, int height) {
    HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return {};
    std::wstring first;
    EnumResourceNamesW(module, MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */, &takeFirstName,
                       reinterpret_cast<LONG_PTR>(&first));
    HICON icon =
        first.empty() ? nullptr : static_cast<HICON>(LoadImageW(module, first.c_str(), IMAGE_ICON, width, height, 0));
    IconImage image = pixelsOf(icon);
    if (icon)
        DestroyIcon(icon);
    FreeLibrary(module);
    return image;
}

// Whether two icons show the same picture: the same size, and every pixel the
// same colour at the same opacity, give or take the rounding of a conversion.
bool samePicture(const IconImage &a, const IconImage &b) {
    if (a.width != b.width || a.height != b.height || a.argb.size() != b.argb.size() || a.argb.empty())
        return false;
    for (size_t i = 0; i < a.argb.size(); ++i) {
        const int alphaA = int(a.argb[i] >> 24), alphaB = int(b.argb[i] >> 24);
        if (std::abs(alphaA - alphaB) > 2)
            return false;
        // Colour counts as much as it shows: a nearly clear pixel's colour is lost in rounding.
        for (const int shift : {0, 8, 16}) {
            const int colourA = int((a.argb[i] >> shift) & 0xff) * alphaA / 255;
            const int colourB = int((b.argb[i] >> shift) & 0xff) * alphaB / 255;
            if (std::abs(colourA - colourB) > 3)
                return false;
        }
    }
    return true;
}

// The line a program of the build machine prints (Wine starts Unix programs
// too, but their process handles are signalled at once, so the line is waited
// for rather than the program).
std::string lineOfUnixProgram(std::wstring commandLine) {
    const std::filesystem::path outputFile =
        std::filesystem::temp_directory_path() /
        ("command_output_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(GetTickCount64()));
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE file = CreateFileW(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {};
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = file;
    startup.hStdError = file;
    PROCESS_INFORMATION process{};
    const bool started =
        CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(file);
    std::string text;
    if (started) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(outputFile, std::ios::binary);
            std::ostringstream read;
            read << in.rdbuf();
            text = read.str();
            if (!text.empty() && text.back() == '\n')
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    std::error_code ignored;
    std::filesystem::remove(outputFile, ignored);
    return text;
}

// Under Wine no other process gets an answer to WM_GETICON or the window
// class's icon. Wine's X driver hands the window's icons to the X desktop as
// the X window's _NET_WM_ICON (width, height, then ARGB pixels, per icon),
// which is what its task bar and window switcher show: read back from there.
std::vector<IconImage> iconsOnTheXWindow(HWND window) {
    const auto xWindow = reinterpret_cast<std::uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
    if (!xWindow)
        return {};
    const std::string text =
        lineOfUnixProgram(L"/usr/bin/xprop -id " + std::to_wstring(xWindow) + L" -f _NET_WM_ICON 32c _NET_WM_ICON");
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return {};
    std::vector<std::uint32_t> numbers;
    std::istringstream values(text.substr(equals + 1));
    std::string value;
    while (std::getline(values, value, ','))
        numbers.push_back(std::uint32_t(std::stoul(value)));
    std::vector<IconImage> icons;
    for (size_t at = 0; at + 2 <= numbers.size();) {
        IconImage icon{int(numbers[at]), int(numbers[at + 1]), {}};
        const size_t count = size_t(icon.width) * size_t(icon.height);
        if (count == 0 || at + 2 + count > numbers.size())
            break;
        icon.argb.assign(numbers.begin() + std::ptrdiff_t(at + 2), numbers.begin() + std::ptrdiff_t(at + 2 + count));
        icons.push_back(std::move(icon));
        at += 2 + count;
    }
    return icons;
}

// The icons the desktop shows for another process's window: on its title
// bar, in the task bar and in Alt-Tab.
std::vector<IconImage> shownIcons(HWND window) {
    std::vector<IconImage> icons;
    for (const WPARAM kind : {ICON_BIG, ICON_SMALL}) {
        DWORD_PTR icon = 0;
        if (SendMessageTimeoutW(window, WM_GETICON, kind, 0, SMTO_ABORTIFHUNG, 5000, &icon) && icon)
            icons.push_back(pixelsOf(reinterpret_cast<HICON>(icon)));
    }
    // Without icons of its own a window shows its class's.
    if (icons.empty())
        for (const int index : {GCLP_HICON, GCLP_HICONSM})
            if (const ULONG_PTR icon = GetClassLongPtrW(window, index))
                icons.push_back(pixelsOf(reinterpret_cast<HICON>(icon)));
    if (icons.empty() && runningUnderWine())
        icons = iconsOnTheXWindow(window);
    return icons;
}

// Each icon the window shows is the program's own at that size.
void checkShowsTheProgramsIcon(HWND window) {
    const std::vector<IconImage> icons = shownIcons(window);
    ASSERT_FALSE(icons.empty()) << "no icon read back from the window"
                                << (runningUnderWine() ? " (xprop of x11-utils reads it under Wine)" : "");
    for (const IconImage &icon : icons)
        EXPECT_TRUE(samePicture(icon, ownIcon(icon.width, icon.height)))
            << "the " << icon.width << " x " << icon.height << " icon is not the program's own";
}

// Starts the program at a system DPI, checks where its whole window is and
// which icon it shows once the program shows it, then closes it as the user
// would.
void checkShownWindowAt(DWORD dpi, const WindowRect &logical) {
    // Where it does not fit the monitor's work area, it is fitted into it.
    const WindowRect scaled = scaledWindowRect(logical, dpi);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{scaled.x, scaled.y}, MONITOR_DEFAULTTONEAREST), &monitor));
    const ScreenRect fitted = fitIntoWorkArea({scaled.x, scaled.y, scaled.width, scaled.height},
                                              {int(monitor.rcWork.left), int(monitor.rcWork.top),
                                               int(monitor.rcWork.right - monitor.rcWork.left),
                                               int(monitor.rcWork.bottom - monitor.rcWork.top)});
    const WindowRect expected{fitted.x, fitted.y, fitted.width, fitted.height};
    UserRegistryValue logPixels(L"Control Panel\\Desktop", L"LogPixels");
    logPixels.set(dpi);
    RunningHost host(L"");
    ASSERT_TRUE(host.started());
    const HWND window = host.waitForWindow([](HWND handle) { return IsWindowVisible(handle) != FALSE; });
    ASSERT_TRUE(window) << host.output();
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(describe(outerRect(window)), describe(expected)) << "at " << dpi << " DPI";
    // The program's own icon on the window, the task bar and Alt-Tab.
    checkShowsTheProgramsIcon(window);

    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(host.waitForExit(), std::optional<DWORD>(0)) << host.output();
    // Its diagnostic lines went to the output it was given.
    EXPECT_NE(host.output().find("vedurix_uploader_1.db"), std::string::npos) << host.output();
}

TEST(HostProgram, ShowsItsWindowWithItsOwnIconInLogicalPixelsAndEndsWithZeroWhenClosed) {
    if (!windowsCanBeMade())
        GTEST_SKIP() << noWindowDriver;
    checkShownWindowAt(96, {10, 10, 1000, 800});
    checkShownWindowAt(144, {10, 10, 1000, 800});
}

TEST(HostProgram, StartsMinimisedWithAnArgument) {
    if (!windowsCanBeMade())
        GTEST_SKIP() << noWindowDriver;
    RunningHost host(L"startMinimized");
    ASSERT_TRUE(host.started());
    const HWND window = host.waitForWindow(
        [](HWND handle) { return IsWindowVisible(handle) != FALSE && IsIconic(handle) != FALSE; });
    ASSERT_TRUE(window) << host.output();
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(host.waitForExit(), std::optional<DWORD>(0)) << host.output();
}

// A double-click while the start-with-Windows copy runs minimised.
TEST(HostProgram, ASecondStartBringsBackTheRunningWindowAndEnds) {
    if (!windowsCanBeMade())
        GTEST_SKIP() << noWindowDriver;
    RunningHost first(L"startMinimized");
    ASSERT_TRUE(first.started());
    const HWND window =
        first.waitForWindow([](HWND handle) { return IsWindowVisible(handle) != FALSE && IsIconic(handle) != FALSE; });
    ASSERT_TRUE(window) << first.output();

    RunningHost second(L"");
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(), std::optional<DWORD>(0)) << second.output();
    EXPECT_NE(second.output().find("running already"), std::string::npos) << second.output();
    // It ended before opening the database.
    EXPECT_EQ(second.output().find("vedurix_uploader_1.db"), std::string::npos) << second.output();

    EXPECT_EQ(first.waitForWindow([](HWND handle) {
        return IsWindowVisible(handle) != FALSE && IsIconic(handle) == FALSE && GetForegroundWindow() == handle;
    }),
              window)
        << first.output();
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(first.waitForExit(), std::optional<DWORD>(0)) << first.output();
}

TEST(HostProgram, EndsWithOneWhenItsWindowCannotBeMade) {
    // Wine without an X display has no window driver, so no window can be
    // made; a program started from here shares this one's display, and
    // Windows itself offers no honest way to refuse a window. (scripts/test
    // also starts the package without a display and expects 1.)
    if (!runningUnderWine() || windowsCanBeMade())
        GTEST_SKIP() << "windows can be made here";
    RunningHost host(L"");
    ASSERT_TRUE(host.started());
    EXPECT_EQ(host.waitForExit(), std::optional<DWORD>(1)) << host.output();
    // It ended before the library started: no database was opened.
    EXPECT_EQ(host.output().find("vedurix_uploader_1.db"), std::string::npos) << host.output();
}

// The text of this process's console screen buffer.
std::wstring consoleText() {
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (screen == INVALID_HANDLE_VALUE)
        return {};
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::wstring text;
    if (GetConsoleScreenBufferInfo(screen, &info)) {
        text.resize(size_t(info.dwSize.X) * size_t(info.dwSize.Y));
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, text.data(), DWORD(text.size()), COORD{0, 0}, &read);
        text.resize(read);
    }
    CloseHandle(screen);
    return text;
}

// A console of this test's own for the program to attach to, for one test.
class OwnConsole {
public:
    OwnConsole() {
        FreeConsole();
        made_ = AllocConsole() != 0;
    }
    ~OwnConsole() { FreeConsole(); }
    bool made() const { return made_; }

private:
    bool made_;
};

TEST(HostProgram, KeepsTheOutputItWasGivenWhenItsParentHasAConsole) {
    OwnConsole console;
    ASSERT_TRUE(console.made());
    RunningHost host(L"-platform offscreen", RunningHost::Output::file, RunningHost::Run::untilReady);
    ASSERT_TRUE(host.started());
    ASSERT_EQ(host.waitForExit(), std::optional<DWORD>(0)) << host.output();
    EXPECT_NE(host.output().find("vedurix_uploader_1.db"), std::string::npos) << host.output();
    EXPECT_EQ(consoleText().find(L"vedurix_uploader_1.db"), std::wstring::npos);
}

TEST(HostProgram, WritesItsLinesToTheParentsConsole) {
    OwnConsole console;
    ASSERT_TRUE(console.made());
    // Wine's console without a display keeps no screen to read back.
    HANDLE screen = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteConsoleW(screen, L"console probe\r\n", 15, &written, nullptr);
    CloseHandle(screen);
    if (consoleText().find(L"console probe") == std::wstring::npos)
        GTEST_SKIP() << "this console cannot be read back";

    RunningHost host(L"-platform offscreen", RunningHost::Output::none, RunningHost::Run::untilReady);
    ASSERT_TRUE(host.started());
    ASSERT_EQ(host.waitForExit(), std::optional<DWORD>(0));
    const std::wstring text = consoleText();
    EXPECT_NE(text.find(L"vedurix_uploader_1.db"), std::wstring::npos)
        << std::filesystem::path(text.substr(0, 400)).string();
}

} // namespace
} // namespace vedurix
