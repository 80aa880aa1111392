/*
 * Checks on POSIX systems that productVersion gives the compiled version for the running
 * executable and none for other paths, and that startDetached passes arguments straight to the
 * program and reports a missing one.
 */
#include "build_settings.h"
#include "platform/detached_process.h"
#include "platform/product_version.h"
#include "support/async.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

TEST(PosixProductVersion, IsTheCompiledVersionForTheRunningProgramOnly) {
    const std::filesystem::path self = QCoreApplication::applicationFilePath().toStdString();
    EXPECT_EQ(productVersion(self), std::string(build::version));
    EXPECT_EQ(productVersion("/bin/sh"), std::nullopt);
    EXPECT_EQ(productVersion("/no/such/program"), std::nullopt);
}

TEST(PosixDetachedProcess, StartsTheProgramWithItsArgumentsAsGiven) {
    QTemporaryDir dir;
    // A name with a blank and a quote: no shell ever sees it.
    const QString target = dir.filePath(QStringLiteral("made by 'touch'"));
    ASSERT_TRUE(startDetached("/usr/bin/touch", {target.toStdString()}));
    // A successful start does not mean that touch has finished, so the file is waited for.
    EXPECT_TRUE(test::waitUntil([&] { return QFile::exists(target); }));
    EXPECT_FALSE(startDetached(dir.filePath(QStringLiteral("missing")).toStdString(), {}));
}

} // namespace
} // namespace vedurix
