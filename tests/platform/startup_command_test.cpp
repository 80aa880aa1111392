#include "platform/startup_registration.h"

#include <gtest/gtest.h>

namespace vedurix {
namespace {

// The Run value and the shortcut target are read by Windows' own tools, so
// they carry backslashes whatever separators the program's path came with.
TEST(WindowsStartupCommand, UsesBackslashesAndQuotesTheProgramPath) {
    const struct {
        std::string programPath;
        std::vector<std::string> arguments;
        std::string command;
    } cases[] = {
        {"C:/Program Files/Vedurix/vedurix_uploader.exe",
         {"startMinimized"},
         "\"C:\\Program Files\\Vedurix\\vedurix_uploader.exe\" startMinimized"},
        {"C:\\Users\\\xc3\x85sa\\AppData\\Local\\Vedurix\\vedurix_uploader.exe",
         {"startMinimized"},
         "\"C:\\Users\\\xc3\x85sa\\AppData\\Local\\Vedurix\\vedurix_uploader.exe\" startMinimized"},
        {"C:\\Users/anna/Vedurix/vedurix_uploader.exe", {}, "\"C:\\Users\\anna\\Vedurix\\vedurix_uploader.exe\""},
        {"//server/share/vedurix_uploader.exe", {"a", "b"}, "\"\\\\server\\share\\vedurix_uploader.exe\" a b"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(windowsStartupCommand({"Vedurix Uploader", c.programPath, c.arguments}), c.command) << c.programPath;
    }
    EXPECT_EQ(withBackslashes("C:/Program Files/Vedurix/vedurix_uploader.exe"),
              "C:\\Program Files\\Vedurix\\vedurix_uploader.exe");
    EXPECT_EQ(withBackslashes("C:\\already\\native.exe"), "C:\\already\\native.exe");
}

} // namespace
} // namespace vedurix
