/*
 * Checks that prepareWindow shows the window in each case and minimises it as soon as there is an
 * argument, whatever it says.
 */
#include "main.h"

#include "support/async.h"

#include <QMainWindow>

#include <gtest/gtest.h>

namespace vedurix::test {
namespace {

TEST(Main, NoArgumentsShowTheWindowAndAnyArgumentMinimisesIt) {
    // The list's length decides, not its text: one empty string still minimises.
    const struct {
        QStringList arguments;
        bool minimised;
    } cases[] = {
        {{}, false},
        {{QStringLiteral("startMinimized")}, true},
        {{QStringLiteral("--verbose")}, true},
        {{QString()}, true},
        {{QStringLiteral("startMinimized"), QStringLiteral("more")}, true},
    };
    for (const auto &c : cases) {
        // New for each case, so no window state carries over.
        QMainWindow window;
        window.setGeometry(10, 10, 1000, 800);
        ASSERT_FALSE(window.isVisible());
        await(prepareWindow(window, c.arguments));
        const std::string name = c.arguments.join(',').toStdString();
        EXPECT_TRUE(window.isVisible()) << name;
        EXPECT_EQ(window.isMinimized(), c.minimised) << name;
    }
}

} // namespace
} // namespace vedurix::test
