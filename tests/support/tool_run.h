#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

namespace vedurix::test {

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a built tool to its end and keeps what it printed.
inline ToolRun runTool(const QString &tool, const QStringList &arguments) {
    EXPECT_TRUE(QFile::exists(tool)) << tool.toStdString();
    QProcess process;
    process.start(tool, arguments);
    // Under Wine a start can fail now and then on a loaded machine; say how.
    EXPECT_TRUE(process.waitForFinished(60000)) << tool.toStdString() << ": " << process.errorString().toStdString();
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

} // namespace vedurix::test
