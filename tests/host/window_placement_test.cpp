#include "main.h"

#include "platform/window_fit.h"
#include "support/async.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <gtest/gtest.h>

namespace vedurix::test {
namespace {

// The whole window, its frame with the title bar included, lies inside the
// work area: 1000 x 800 at (10, 10) where that fits, else the work area.
TEST(MainWindowPlacement, TheFrameLiesInsideTheWorkArea) {
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vedurix uploader"));
    placeMainWindow(window);
    await(prepareWindow(window, {}));
    ASSERT_TRUE(window.isVisible());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const ScreenRect fitted = fitIntoWorkArea({10, 10, 1000, 800}, {area.x(), area.y(), area.width(), area.height()});
    const QRect frame = window.frameGeometry();
    // The platform must draw a frame for this to say anything.
    ASSERT_NE(frame, window.geometry());
    EXPECT_TRUE(waitUntil([&] {
        return window.frameGeometry() == QRect(fitted.x, fitted.y, fitted.width, fitted.height);
    })) << "frame "
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " in " << area.width()
        << "x" << area.height();
    EXPECT_TRUE(area.contains(window.frameGeometry()));
}

} // namespace
} // namespace vedurix::test
