/*
 * Runs against real files and a real child process: startDetached must hand over arguments
 * unaltered and report a program it cannot start, and productVersion must give a version or none.
 * A helper program beside the test executable serves both. It writes the arguments it received to
 * the file named first, and on Windows it carries the version resource that is read back.
 */
#include "platform/detached_process.h"
#include "platform/product_version.h"

#include "build_settings.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

std::filesystem::path probe() {
#ifdef _WIN32
    const QString name = QStringLiteral("/platform_probe.exe");
#else
    const QString name = QStringLiteral("/platform_probe");
#endif
    // Goes through UTF-16, which the path type converts to its native encoding. On Windows a
    // narrow string would be read in the active code page, and a folder with other letters could
    // be missed.
    return std::filesystem::path((QCoreApplication::applicationDirPath() + name).toStdU16String());
}

std::filesystem::path pathOf(const QString &file) { return std::filesystem::path(file.toStdU16String()); }

TEST(StartDetached, EachArgumentArrivesExactlyAsGiven) {
    QTemporaryDir dir;
    const QString output = dir.filePath(QStringLiteral("arguments.txt"));
    // Blanks, quotes and backslashes in the places where quoting rules bite.
    const std::vector<std::string> given = {
        "plain",          "with blank",      "",          "say \"hi\"",        "trailing\\",
        "ends \\",        "slash\\\"quote",  "C:\\a b\\", "tab\tinside",       "\xc3\xa5\xc3\xa4\xc3\xb6 \xe2\x82\xac",
    };
    // The output path comes first and is meant for the probe itself, so the expected text is built
    // from the given list alone.
    std::vector<std::string> arguments = {output.toStdString()};
    arguments.insert(arguments.end(), given.begin(), given.end());

    ASSERT_TRUE(startDetached(probe(), arguments));

    // The probe renames its output into place once it is complete. Windows
    // may refuse the open for a moment while the rename lets go of the file.
    QFile file(output);
    ASSERT_TRUE(test::waitUntil([&] { return file.open(QIODevice::ReadOnly); }));
    std::string expected;
    // One line per argument: the empty one shows as a bare newline, and a dropped or split
    // argument changes the text.
    for (const std::string &argument : given)
        expected += argument + "\n";
    EXPECT_EQ(file.readAll().toStdString(), expected);
}

TEST(StartDetached, AProgramThatIsNotThereIsNotStarted) {
    QTemporaryDir dir;
    EXPECT_FALSE(startDetached(pathOf(dir.filePath(QStringLiteral("missing.exe"))), {"x"}));
    // A folder is no program either.
    EXPECT_FALSE(startDetached(pathOf(dir.path()), {}));
}

TEST(ProductVersion, NoneForAFileWithoutAVersionResource) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("plain.exe")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("MZ not really a program");
    // Closed first, so the bytes are on disk and no open handle is in the way when the file is
    // read.
    file.close();
    EXPECT_EQ(productVersion(pathOf(file.fileName())), std::nullopt);
    EXPECT_EQ(productVersion(pathOf(dir.filePath(QStringLiteral("missing.exe")))), std::nullopt);
}

#ifdef _WIN32
TEST(ProductVersion, IsReadFromTheVersionResource) {
    EXPECT_EQ(productVersion(probe()), std::optional<std::string>("1.2.3+45"));
}
#else
TEST(ProductVersion, TheRunningProgramHasItsBuildVersionAndOthersNone) {
    EXPECT_EQ(productVersion(pathOf(QCoreApplication::applicationFilePath())),
              std::optional<std::string>(build::version));
    // The probe exists and is a real program, but it is not the running one, so it has no version
    // here.
    EXPECT_EQ(productVersion(probe()), std::nullopt);
}
#endif

} // namespace
} // namespace vedurix
