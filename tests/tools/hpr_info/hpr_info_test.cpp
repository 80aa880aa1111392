#include "../../features/hpr/hpr_test_documents.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"
#include "support/tool_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

using test::ToolRun;

// The tool as this build made it (its path comes from the build).
ToolRun runTool(const QString &file) { return test::runTool(QStringLiteral(VEDURIX_TOOL_PROGRAM), {file}); }

QString writeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &content) {
    QFile out(dir.filePath(name));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(content);
    return out.fileName();
}

QByteArray sharedFile(const char *name) {
    QFile in(QDir(VEDURIX_SHARED_DATA_DIR).filePath(QStringLiteral("hpr/") + name));
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

TEST(HprInfoTool, printsFactsOfAPlainFile) {
    const QByteArray content = sharedFile("HPR_V0303_MaxiXT_0116_20240424.hpr");
    if (content.isEmpty())
        GTEST_SKIP() << "shared HPR files are not available";
    QTemporaryDir dir;
    const ToolRun run = runTool(writeFile(dir, "MaxiXT.hpr", content));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QJsonParseError error;
    const QJsonObject json = QJsonDocument::fromJson(run.out, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();

    EXPECT_EQ(json["objectName"].toString(), "Demo Skogeier");
    EXPECT_EQ(json["objectUserId"].toString(), "2024300847");
    EXPECT_EQ(json["contractNumber"].toString(), "2024300847");
    EXPECT_EQ(json["startDate"].toString(), "2024-03-15T07:28:53.597000Z");
    EXPECT_TRUE(json["endDate"].isNull());
    EXPECT_EQ(json["creationDate"].toString(), "2024-04-24T15:57:21.286001Z");
    EXPECT_EQ(json["firstStemNumber"].toInteger(), 1);
    EXPECT_EQ(json["lastStemNumber"].toInteger(), 59);
    EXPECT_EQ(json["stemCount"].toInteger(), 59);
    EXPECT_EQ(json["points"].toInteger(), 59);
    const QJsonObject bounds = json["bounds"].toObject();
    EXPECT_EQ(bounds["south"].toDouble(), 60.9090290385);
    EXPECT_EQ(bounds["west"].toDouble(), 11.229119913);
    EXPECT_EQ(bounds["north"].toDouble(), 60.9092950192);
    EXPECT_EQ(bounds["east"].toDouble(), 11.2347747699);
}

TEST(HprInfoTool, readsAGzipFileWithoutContractNumber) {
    const QByteArray content = sharedFile("HPR_V0300_TimberMaticH_020125_20210211.hpr");
    if (content.isEmpty())
        GTEST_SKIP() << "shared HPR files are not available";
    QTemporaryDir dir;
    const ToolRun run = runTool(writeFile(dir, "TimberMatic.hpr.gz", ZipService::compress(content)));
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QJsonObject json = QJsonDocument::fromJson(run.out).object();
    EXPECT_TRUE(json["contractNumber"].isNull());
    EXPECT_EQ(json["endDate"].toString(), "2021-02-11T05:26:57.756000Z");
    EXPECT_EQ(json["stemCount"].toInteger(), 31);
    EXPECT_EQ(json["points"].toInteger(), 31);
}

TEST(HprInfoTool, failsWithTheMapsMessage) {
    test::HprDocument noPositions;
    noPositions.stems = test::stemXml(
        1, test::basePosition("60", "11", "North", "East", "Crane tip position when felling the tree"));
    const struct {
        const char *name;
        QByteArray content;
        const char *message;
    } cases[] = {
        {"crane.hpr", noPositions.text().toUtf8(), "Gps-koordinater saknas"},
        {"broken.hpr", "<HarvestedProduction>", "Kunde inte ladda hpr-fil"},
        {"plain.hpr.gz", test::HprDocument{}.text().toUtf8(), "Kunde inte ladda hpr-fil"},
    };
    QTemporaryDir dir;
    for (const auto &c : cases) {
        const ToolRun run = runTool(writeFile(dir, c.name, c.content));
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.err.trimmed(), c.message) << c.name;
    }
    EXPECT_EQ(runTool(dir.filePath("missing.hpr")).exitCode, 1);
}

} // namespace
} // namespace vedurix
