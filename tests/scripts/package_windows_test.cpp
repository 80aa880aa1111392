// scripts/package-windows refuses, before it packs anything, a build whose
// settings must not reach a machine.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Packaging {
    int exitCode = -1;
    QString err;
    bool packed = false;
};

// Runs the script on a stand-in program with a build folder whose cache
// holds these lines.
Packaging packageWith(const QByteArray &cache) {
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    QDir(dir.path()).mkdir(QStringLiteral("build"));
    QFile cacheFile(dir.filePath(QStringLiteral("build/CMakeCache.txt")));
    EXPECT_TRUE(cacheFile.open(QIODevice::WriteOnly));
    cacheFile.write("VEDURIX_BACKEND_URL:STRING=http://127.0.0.1:54321\n" + cache);
    cacheFile.close();
    QFile program(dir.filePath(QStringLiteral("vedurix_uploader.exe")));
    EXPECT_TRUE(program.open(QIODevice::WriteOnly));
    program.write("MZ not a program");
    program.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VEDURIX_WINDOWS_BUILD", dir.filePath(QStringLiteral("build")));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VEDURIX_SOURCE_DIR "/scripts/package-windows"),
                  {program.fileName(), dir.filePath(QStringLiteral("out"))});
    EXPECT_TRUE(process.waitForFinished(60000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardError()),
            QDir(dir.filePath(QStringLiteral("out/package"))).exists()};
}

TEST(PackageWindows, RefusesClearTextAddressesAndAnyBuildNumberOverride) {
    const struct {
        const char *cache;
        const char *says; // empty: not refused for its settings
    } cases[] = {
        {"VEDURIX_ALLOW_CLEAR_TEXT_URLS:BOOL=ON\n", "VEDURIX_ALLOW_CLEAR_TEXT_URLS=ON"},
        {"VEDURIX_ALLOW_CLEAR_TEXT_URLS:BOOL=yes\n", "VEDURIX_ALLOW_CLEAR_TEXT_URLS=ON"},
        {"VEDURIX_ALLOW_CLEAR_TEXT_URLS:BOOL=1\n", "VEDURIX_ALLOW_CLEAR_TEXT_URLS=ON"},
        {"VEDURIX_BUILD_NUMBER_OVERRIDE:STRING=26101101\n", "VEDURIX_BUILD_NUMBER_OVERRIDE=\"26101101\""},
        {"VEDURIX_BUILD_NUMBER_OVERRIDE:STRING=letters\n", "VEDURIX_BUILD_NUMBER_OVERRIDE=\"letters\""},
        {"VEDURIX_ALLOW_CLEAR_TEXT_URLS:BOOL=OFF\nVEDURIX_BUILD_NUMBER_OVERRIDE:STRING=\n", ""},
        {"VEDURIX_ALLOW_CLEAR_TEXT_URLS:BOOL=NO\n", ""},
    };
    for (const auto &c : cases) {
        const Packaging run = packageWith(c.cache);
        EXPECT_NE(run.exitCode, 0) << c.cache;
        EXPECT_FALSE(run.packed) << c.cache;
        if (*c.says) {
            EXPECT_TRUE(run.err.startsWith(QStringLiteral("Refusing to package"))) << c.cache << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QString::fromLatin1(c.says))) << c.cache << run.err.toStdString();
        } else {
            // Past the settings, the stand-in program is what stops it.
            EXPECT_FALSE(run.err.contains(QStringLiteral("Refusing"))) << c.cache << run.err.toStdString();
            EXPECT_TRUE(run.err.contains(QStringLiteral("no product version"))) << c.cache << run.err.toStdString();
        }
    }
}

} // namespace
