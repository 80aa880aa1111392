#include "platform/win32_qt/title_bar_theme_filter.h"

#include "platform/win32/windows_host.h"

#include <QByteArray>

namespace vedurix {

TitleBarThemeFilter::TitleBarThemeFilter(HWND window, std::function<void(HWND)> apply)
    : window_(window), apply_(apply ? std::move(apply) : [](HWND handle) { applyTitleBarTheme(handle); }) {}

bool TitleBarThemeFilter::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "windows_generic_MSG" || !message)
        return false;
    const MSG &msg = *static_cast<const MSG *>(message);
    if (msg.hwnd == window_ && msg.message == WM_DWMCOLORIZATIONCOLORCHANGED)
        apply_(window_);
    // The toolkit still sees the message.
    return false;
}

} // namespace vedurix
