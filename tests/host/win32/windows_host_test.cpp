/*
 * Checks how the Windows host turns a command line into UTF-8 arguments, scales a window rectangle
 * by DPI and lets the title bar follow the user's app theme. The theme tests write the real
 * per-user registry value, state that outlives the process, so they hold a guard that restores it.
 * From that value one test asks only which title bar is wanted, while another applies it to a real
 * window and reads it back where the system reports it. The message filter test needs neither
 * registry nor window: it passes in hand-made messages and records the callback's calls.
 */
#include "platform/win32/windows_host.h"
#include "platform/win32_qt/title_bar_theme_filter.h"
#include "real_window.h"

#include <QByteArray>

#include <dwmapi.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vedurix {
namespace {

TEST(WindowsHostArguments, CommandLinesBecomeUtf8ArgumentsWithoutTheProgram) {
    struct Case {
        const wchar_t *commandLine;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {L"\"C:\\Program Files\\Vedurix\\vedurix_uploader.exe\"", {}},
        {L"\"C:\\Program Files\\Vedurix\\vedurix_uploader.exe\" startMinimized", {"startMinimized"}},
        {L"vedurix_uploader.exe \u00c5", {"\xc3\x85"}},
        {L"vedurix_uploader.exe \"two words\" \"\" last", {"two words", "", "last"}},
        // An unpaired surrogate cannot be UTF-8: the argument is empty and
        // keeps its place between the others.
        {L"vedurix_uploader.exe first a\xd800z last", {"first", "", "last"}},
        {L"vedurix_uploader.exe \xdc00", {""}},
    };
    for (const Case &c : cases) {
        // The trace is the command line's length, a plain number that helps find the failing case
        // without printing wide text that may hold an unpaired surrogate.
        SCOPED_TRACE(std::wstring(c.commandLine).size());
        EXPECT_EQ(commandLineArguments(c.commandLine), c.arguments);
    }
}

// The pair adds up as 0x10000 + (0x3c << 10) + 0x332 = 0x1f332, which takes four bytes in UTF-8.
TEST(WindowsHostArguments, ASurrogatePairIsOneCharacter) {
    // U+1F332 (evergreen tree) as a pair.
    EXPECT_EQ(argumentToUtf8(L"\xd83c\xdf32"), "\xf0\x9f\x8c\xb2");
    // The same two units in the wrong order form no pair, so the whole argument becomes empty.
    EXPECT_EQ(argumentToUtf8(L"\xdf32\xd83c"), "");
}

TEST(WindowsHostGeometry, LogicalPixelsScaleByTheMonitorsDpiTruncated) {
    const WindowRect logical{10, 10, 1000, 800};
    EXPECT_EQ(scaledWindowRect(logical, 96), (WindowRect{10, 10, 1000, 800}));
    EXPECT_EQ(scaledWindowRect(logical, 144), (WindowRect{15, 15, 1500, 1200}));
    // 125 %: 12.5 and 1250 truncate toward zero.
    EXPECT_EQ(scaledWindowRect(logical, 120), (WindowRect{12, 12, 1250, 1000}));
    // Truncation goes toward zero for negative positions too: -1 * 1.5 = -1.5 gives -1, where
    // rounding down would give -2. Likewise 3 * 1.5 = 4.5 gives 4.
    EXPECT_EQ(scaledWindowRect({-10, -1, 1, 3}, 144), (WindowRect{-15, -1, 1, 4}));
}

// Sets "AppsUseLightTheme" for one test and puts back what was there.
class ThemeValue {
public:
    // A value that is absent leaves previous_ empty, which tells the destructor to delete instead
    // of write.
    ThemeValue() {
        DWORD value = 0;
        DWORD size = sizeof(value);
        if (RegGetValueW(HKEY_CURRENT_USER, personalizeKey, appsUseLightThemeValue, RRF_RT_REG_DWORD, nullptr, &value,
                         &size) == ERROR_SUCCESS)
            previous_ = value;
    }
    // Runs also when a failed ASSERT leaves the test early, since the guard is a local object.
    ~ThemeValue() {
        if (previous_)
            set(*previous_);
        else
            remove();
    }
    // A failed ASSERT returns from this method only; the calling test goes on.
    void set(DWORD value) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, appsUseLightThemeValue, REG_DWORD, &value,
                                  sizeof(value)),
                  ERROR_SUCCESS);
    }
    // The size is in bytes and counts the terminating null: L"0" gives (1 + 1) * 2 = 4, as many as
    // a DWORD, so the type alone tells the two apart.
    void setText(const wchar_t *text) {
        ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, personalizeKey, appsUseLightThemeValue, REG_SZ, text,
                                  DWORD((wcslen(text) + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    // An absent value counts as removed, because a test may remove it before the destructor does
    // so again.
    void remove() {
        const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, personalizeKey, appsUseLightThemeValue);
        ASSERT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << status;
    }

private:
    std::optional<DWORD> previous_;
};

TEST(WindowsHostTheme, TheTitleBarIsDarkOnlyWhenAppsUseTheDarkTheme) {
    ThemeValue theme;
    theme.set(0);
    EXPECT_EQ(darkTitleBarWanted(), std::optional<bool>(true));
    theme.set(1);
    EXPECT_EQ(darkTitleBarWanted(), std::optional<bool>(false));
    // 2 counts as light just as 1 does; the wanted answer is dark for 0.
    theme.set(2);
    EXPECT_EQ(darkTitleBarWanted(), std::optional<bool>(false));
    theme.remove();
    EXPECT_EQ(darkTitleBarWanted(), std::nullopt);
    // A value of another type cannot be read as the number.
    theme.setText(L"0");
    EXPECT_EQ(darkTitleBarWanted(), std::nullopt);
}

// A plain top-level window of the system's own class, hidden.
class TestWindow {
public:
    TestWindow()
        : handle_(CreateWindowExW(0, L"STATIC", L"title bar theme", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr)) {}
    ~TestWindow() {
        if (handle_)
            DestroyWindow(handle_);
    }
    HWND handle() const { return handle_; }

private:
    HWND handle_;
};

// What the desktop window manager reports for the window's dark mode; none
// where it does not report it (Wine accepts the attribute but keeps nothing).
std::optional<bool> darkModeOf(HWND window) {
    BOOL value = FALSE;
    if (FAILED(DwmGetWindowAttribute(window, 20, &value, sizeof(value))))
        return std::nullopt;
    return value != FALSE;
}

TEST(WindowsHostTheme, TheAttributeFollowsTheThemeOnARealWindow) {
    // Skipping comes before the guard is made, so the registry stays untouched where no window can
    // be made.
    if (!windowsCanBeMade())
        GTEST_SKIP() << noWindowDriver;
    ThemeValue theme;
    TestWindow window;
    ASSERT_TRUE(window.handle());

    theme.set(0);
    EXPECT_EQ(applyTitleBarTheme(window.handle()), std::optional<bool>(true));
    if (const std::optional<bool> shown = darkModeOf(window.handle())) {
        EXPECT_TRUE(*shown);
    } else {
        // A system that reports nothing back leaves a note in the test results instead of a
        // failure; the return value above is still checked.
        RecordProperty("dark_mode_read_back", "not supported by this system");
    }

    theme.set(1);
    EXPECT_EQ(applyTitleBarTheme(window.handle()), std::optional<bool>(false));
    if (const std::optional<bool> shown = darkModeOf(window.handle())) {
        EXPECT_FALSE(*shown);
    }

    // Unreadable: nothing is set, so the last value stays.
    theme.remove();
    EXPECT_EQ(applyTitleBarTheme(window.handle()), std::nullopt);
    // Light is what the step before set, so a light answer here shows that the unreadable theme
    // changed nothing.
    if (const std::optional<bool> shown = darkModeOf(window.handle())) {
        EXPECT_FALSE(*shown);
    }
}

TEST(WindowsHostTheme, TheFilterAppliesTheThemeWhenTheWindowsColoursChange) {
    // Only the handles are compared.
    const HWND window = reinterpret_cast<HWND>(0x1230);
    const HWND other = reinterpret_cast<HWND>(0x4560);
    std::vector<HWND> applied;
    // The callback stands where the theme would be applied, so the made-up handles never reach the
    // system.
    TitleBarThemeFilter filter(window, [&applied](HWND handle) { applied.push_back(handle); });
    qintptr result = 0;
    const QByteArray windowsMessage = QByteArrayLiteral("windows_generic_MSG");

    MSG colours{window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0, 0, {}};
    MSG otherWindow{other, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0, 0, {}};
    MSG unrelated{window, WM_SETTINGCHANGE, 0, 0, 0, {}};
    // The toolkit still handles every message itself.
    EXPECT_FALSE(filter.nativeEventFilter(windowsMessage, &otherWindow, &result));
    EXPECT_FALSE(filter.nativeEventFilter(windowsMessage, &unrelated, &result));
    // This is the very message accepted below, so the event type alone makes the filter pass it
    // over.
    EXPECT_FALSE(filter.nativeEventFilter(QByteArrayLiteral("windows_dispatcher_MSG"), &colours, &result));
    EXPECT_TRUE(applied.empty());
    EXPECT_FALSE(filter.nativeEventFilter(windowsMessage, &colours, &result));
    EXPECT_EQ(applied, std::vector<HWND>{window});
}

} // namespace
} // namespace vedurix
