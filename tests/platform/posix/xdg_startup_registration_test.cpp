/*
 * Checks the desktop entry that starts the program at login. The text is built by the static
 * desktopFile, tested on its own for the quoting of the Exec line, while enable and disable write
 * and remove the file in the folder given to the constructor.
 */
#include "platform/posix/xdg_startup_registration.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

// Gives what follows the five characters of Exec= on the first such line, or an empty text. A line
// break let through from the path would cut the value short and fail the comparison.
QString execLine(const std::string &programPath) {
    const QString text = XdgStartupRegistration::desktopFile({"Vedurix Uploader", programPath, {"startMinimized"}});
    for (const QString &line : text.split('\n'))
        if (line.startsWith(QStringLiteral("Exec=")))
            return line.mid(5);
    return {};
}

// Two layers of escaping add up: quoting puts a backslash before a special character, and the file
// format then doubles each backslash. So $ becomes \\$ and a single backslash becomes four. A
// percent sign is doubled because it would start a field code.
TEST(XdgStartupRegistration, TheExecLineKeepsEveryProgramPathOneArgumentWithoutExpansions) {
    const struct {
        std::string path;
        QString exec;
    } cases[] = {
        {"/usr/bin/vedurix_uploader", "/usr/bin/vedurix_uploader startMinimized"},
        {"/opt/vedurix uploader/run", "\"/opt/vedurix uploader/run\" startMinimized"},
        {"/opt/$HOME/run", "\"/opt/\\\\$HOME/run\" startMinimized"},
        {"/opt/a\"b/run", "\"/opt/a\\\\\"b/run\" startMinimized"},
        {"/opt/a\\b/run", "\"/opt/a\\\\\\\\b/run\" startMinimized"},
        {"/opt/`id`/run", "\"/opt/\\\\`id\\\\`/run\" startMinimized"},
        {"/opt/100%/run", "/opt/100%%/run startMinimized"},
        {"/opt/a\nExec=evil/run", "\"/opt/a Exec=evil/run\" startMinimized"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(execLine(c.path), c.exec) << c.path;
}

TEST(XdgStartupRegistration, EnableWritesTheEntryAndDisableRemovesIt) {
    QTemporaryDir home;
    const QString folder = home.filePath(QStringLiteral("config/autostart"));
    XdgStartupRegistration registration({"Vedurix Uploader", "/usr/bin/vedurix_uploader", {"startMinimized"}}, folder);
    EXPECT_EQ(registration.filePath(), folder + QStringLiteral("/vedurix-uploader.desktop"));
    registration.disable(); // nothing there yet is no failure
    registration.enable();
    // The second call finds the entry already there and must still leave a complete one.
    registration.enable();
    QFile file(registration.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nName=Vedurix Uploader\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=/usr/bin/vedurix_uploader startMinimized\n")));
    file.close();
    registration.disable();
    EXPECT_FALSE(QFile::exists(registration.filePath()));
}

} // namespace
} // namespace vedurix
