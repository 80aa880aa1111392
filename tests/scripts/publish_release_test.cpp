// scripts/publish-release against the in-process backend: what it publishes
// is what the program then finds and trusts, and what it refuses leaves the
// backend as it was.

#include "../database/remote/remote_fixture.h"
#include "app_release.h"
#include "release_signature.h"
#include "support/pem_text.h"
#include "support/tool_run.h"

#include <QJsonArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

using test::await;
using test::pemOf;
using test::ToolRun;

constexpr const char *serviceKey = "test-service-key";

QByteArray utf16(const QString &text) {
    return QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2) + QByteArray(2, '\0');
}

// Bytes whose version resource strings read as an installer of this build.
QByteArray installerOf(long long build) {
    return QByteArray("MZ installer ") + QByteArray(64, '\0') + utf16(QStringLiteral("ProductVersion")) +
           QByteArray(2, '\0') + utf16(QStringLiteral("0.0.0+%1").arg(build)) + QByteArray(5000, '\x5a');
}

class PublishReleaseTest : public test::RemoteFixture {
protected:
    void SetUp() override {
        initialize();
        backend.setServiceKey(serviceKey);
        backend.setRows("application",
                        QJsonArray{QJsonObject{{"id", 7}, {"name", "vedurix-uploader"}, {"required_min_version", 1}},
                                   QJsonObject{{"id", 8}, {"name", "other-program"}, {"required_min_version", 1}}});
        // Another program's newer release does not count.
        backend.setRows("application_release",
                        QJsonArray{QJsonObject{{"id", 1},
                                               {"application_id", 7},
                                               {"version", 100},
                                               {"download_url", "installers/100/vedurix_uploader-setup-100.exe"},
                                               {"signature", "c2lnbmF0dXJl"}},
                                   QJsonObject{{"id", 2},
                                               {"application_id", 8},
                                               {"version", 500},
                                               {"download_url", "installers/500/other.exe"},
                                               {"signature", "c2lnbmF0dXJl"}}});
        EVP_PKEY *trusted = EVP_EC_gen("P-256");
        EVP_PKEY *other = EVP_EC_gen("P-256");
        trustedKeyPath = write("trusted.pem", pemOf(trusted, true));
        publicKeyPath = write("public.pem", pemOf(trusted, false));
        untrustedKeyPath = write("untrusted.pem", pemOf(other, true));
        EVP_PKEY_free(trusted);
        EVP_PKEY_free(other);
        const ToolRun publicKey = test::runTool(QStringLiteral(VEDURIX_TOOL_PROGRAM), {"--public-key", trustedKeyPath});
        ASSERT_EQ(publicKey.exitCode, 0);
        trustedPublicKey = QString::fromLatin1(publicKey.out).trimmed();
    }

    QString write(const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }

    struct Run {
        Run(QString installer, QString build, QString key, QString service = QString::fromLatin1(serviceKey),
            QString notes = {})
            : installer(std::move(installer)), build(std::move(build)), key(std::move(key)),
              service(std::move(service)), notes(std::move(notes)) {}
        QString installer, build, key, service, notes;
    };
    ToolRun publish(const Run &run) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VEDURIX_BACKEND_URL", backend.baseUrl());
        environment.insert("VEDURIX_SIGN_RELEASE", QStringLiteral(VEDURIX_TOOL_PROGRAM));
        // Another key beside the maker's, as a build may trust during a change of keys.
        environment.insert(
            "VEDURIX_RELEASE_PUBLIC_KEYS",
            QStringLiteral(
                "BPi2zz5oB6+jb4j0L/QP4fngNL/I7XLLUJe/pKSsc9uXPVlCitPtncxNpVIcPloZpOS9MNOKFExp3+6ol/alwBI=; ") +
                trustedPublicKey);
        environment.insert("VEDURIX_RELEASE_NOTES", run.notes);
        if (!pathFirst.isEmpty())
            environment.insert("PATH", pathFirst + QLatin1Char(':') + environment.value("PATH"));
        if (run.service.isNull())
            environment.remove("VEDURIX_SERVICE_KEY");
        else
            environment.insert("VEDURIX_SERVICE_KEY", run.service);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(VEDURIX_SOURCE_DIR "/scripts/publish-release"),
                      {run.installer, run.build, run.key});
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    }

    std::optional<AppRelease> latest() {
        AppReleaseDao dao(connection());
        return await(dao.latest());
    }

    QString trustedKeyPath, publicKeyPath, untrustedKeyPath, trustedPublicKey;
    // A folder searched before the usual ones for the programs the script runs.
    QString pathFirst;
};

TEST_F(PublishReleaseTest, PublishesWhatTheProgramFindsAndTrusts) {
    const QByteArray installer = installerOf(101);
    const QString path = write("vedurix_uploader-setup.exe", installer);

    const ToolRun run =
        publish({path, "101", trustedKeyPath, QString::fromLatin1(serviceKey), QStringLiteral("Rättelser")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();

    const auto stored = backend.object("software", "installers/101/vedurix_uploader-setup-101.exe");
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(QByteArray::fromStdString(stored->bytes), installer);
    const std::optional<AppRelease> release = latest();
    ASSERT_TRUE(release.has_value());
    EXPECT_EQ(release->version, 101);
    EXPECT_EQ(release->downloadUrl, QStringLiteral("installers/101/vedurix_uploader-setup-101.exe"));
    EXPECT_EQ(release->releaseNotes, QStringLiteral("Rättelser"));
    EXPECT_TRUE(verifyReleaseSignature(installer, release->signature, 101, {trustedPublicKey}));
    const QJsonArray rows = backend.rows("application_release");
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.last().toObject().value("application_id").toInt(), 7);

    // The same build cannot be published twice.
    const ToolRun again = publish({path, "101", trustedKeyPath});
    EXPECT_NE(again.exitCode, 0);
    EXPECT_EQ(backend.rows("application_release").size(), 3);
}

// Any user of the computer can read every process's command line while it
// runs: the service key must not be on curl's.
TEST_F(PublishReleaseTest, TheServiceKeyIsOnNoCommandLine) {
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    ASSERT_FALSE(curl.isEmpty());
    // A curl that writes down its arguments, one a line, and goes on as curl.
    QDir(dir.path()).mkdir(QStringLiteral("bin"));
    pathFirst = dir.filePath(QStringLiteral("bin"));
    const QString log = dir.filePath(QStringLiteral("curl-arguments"));
    const QString wrapper = pathFirst + QStringLiteral("/curl");
    write(QStringLiteral("bin/curl"),
          QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >>'%1'; done\n"
                         "echo ---- >>'%1'\nexec '%2' \"$@\"\n")
              .arg(log, curl)
              .toUtf8());
    QFile(wrapper).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const ToolRun run = publish({write("setup.exe", installerOf(101)), "101", trustedKeyPath});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    ASSERT_TRUE(latest().has_value());
    EXPECT_EQ(latest()->version, 101);

    QFile arguments(log);
    ASSERT_TRUE(arguments.open(QIODevice::ReadOnly));
    const QByteArray written = arguments.readAll();
    // Four requests went through the wrapper: two reads, the upload and the row.
    EXPECT_EQ(written.count("----\n"), 4) << written.toStdString();
    EXPECT_FALSE(written.contains(serviceKey)) << written.toStdString();
}

TEST_F(PublishReleaseTest, RefusesBeforeTheBackendChanges) {
    const QString installer101 = write("setup-101.exe", installerOf(101));
    const QString installer100 = write("setup-100.exe", installerOf(100));
    const QString installer99 = write("setup-99.exe", installerOf(99));
    const QString installer102 = write("setup-102.exe", installerOf(102));
    const QString noVersion = write("plain.exe", QByteArray("MZ") + QByteArray(5000, '\x5a'));
    const struct {
        const char *what;
        Run run;
        const char *says;
    } cases[] = {
        {"the newest build again",
         {installer100, "100", trustedKeyPath},
         "not newer than the newest published build 100"},
        {"an older build", {installer99, "99", trustedKeyPath}, "not newer than the newest published build 100"},
        {"a key the programs do not trust", {installer101, "101", untrustedKeyPath}, "do not trust"},
        {"a public key", {installer101, "101", publicKeyPath}, "could not sign"},
        {"no service key", {installer101, "101", trustedKeyPath, QString()}, "VEDURIX_SERVICE_KEY is not set"},
        {"an empty service key",
         {installer101, "101", trustedKeyPath, QStringLiteral("")},
         "VEDURIX_SERVICE_KEY is not set"},
        {"a wrong service key", {installer101, "101", trustedKeyPath, QStringLiteral("guess")}, "HTTP 401"},
        {"the installer of another build", {installer102, "101", trustedKeyPath}, "is not build 101"},
        {"an installer without a version", {noVersion, "101", trustedKeyPath}, "is not build 101"},
        {"a build number that is not one", {installer101, "10l", trustedKeyPath}, "no positive whole number"},
    };
    for (const auto &c : cases) {
        const ToolRun run = publish(c.run);
        EXPECT_NE(run.exitCode, 0) << c.what;
        EXPECT_TRUE(run.err.contains(c.says)) << c.what << ": " << run.err.toStdString();
        EXPECT_TRUE(backend.objects("software").empty()) << c.what;
        EXPECT_EQ(backend.rows("application_release").size(), 2) << c.what;
    }
    EXPECT_EQ(latest()->version, 100);
}

TEST_F(PublishReleaseTest, RefusesABackendWithoutTheApplication) {
    backend.setRows("application", QJsonArray{});
    const ToolRun run = publish({write("setup.exe", installerOf(101)), "101", trustedKeyPath});
    EXPECT_NE(run.exitCode, 0);
    EXPECT_TRUE(run.err.contains("has no application")) << run.err.toStdString();
    EXPECT_TRUE(backend.objects("software").empty());
}

} // namespace
} // namespace vedurix
