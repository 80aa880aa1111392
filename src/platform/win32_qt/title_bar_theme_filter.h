#pragma once

// The Qt side of the title-bar theme on Windows: the toolkit's event loop
// hands the window's messages to this filter.

#include <QAbstractNativeEventFilter>

#include <windows.h>

#include <functional>

namespace vedurix {

// Applies the user's apps theme to the window's title bar again whenever the
// system says its colours changed (applyTitleBarTheme unless told otherwise).
class TitleBarThemeFilter final : public QAbstractNativeEventFilter {
public:
    explicit TitleBarThemeFilter(HWND window, std::function<void(HWND)> apply = {});

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    HWND window_;
    std::function<void(HWND)> apply_;
};

} // namespace vedurix
