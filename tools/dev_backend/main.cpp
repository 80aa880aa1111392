// vedurix_dev_backend [PORT] [--log-requests]: serves the program's
// authentication, storage and REST requests on 127.0.0.1 from memory, with one
// demo account, until stopped; with --log-requests it prints a line for each
// request it answered.
#include "build_number.h"
#include "build_settings.h"
#include "development_imagery.h"
#include "development_release_key.h"
#include "features/authentication/sign_in_address.h"
#include "release_signing.h"
#include "test_backend.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QString>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace {
std::atomic<bool> stopRequested{false};

QByteArray randomPassword(int length = 16) {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QByteArray password;
    for (int i = 0; i < length; ++i)
        password += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    return password;
}
// Installs nothing: it only says that it ran and with which arguments.
const char standInInstaller[] = "#!/bin/sh\n"
                                "# Development stand-in for the installer: installs nothing.\n"
                                "echo \"Development stand-in installer ran with: $*\"\n";

// The version policy of a development build, and a release of the stand-in
// installer one build newer than the policy's minimum, signed with the
// development key. A build whose number is set low with
// VEDURIX_BUILD_NUMBER_OVERRIDE then sees the banner and can take the update.
bool publishDevelopmentRelease(vedurix::test::TestBackend &backend, qint64 *published) {
    const QString version = QString::fromLatin1(vedurix::build::version);
    const std::optional<qint64> current = vedurix::parseBuildNumber(version.section(QLatin1Char('+'), 1, 1));
    if (!current)
        return false;
    QString why;
    const auto key = vedurix::tools::readP256Key(vedurix::development::developmentReleasePrivateKeyPem, &why);
    if (!key)
        return false;
    const QByteArray installer(standInInstaller);
    const QString signature = vedurix::tools::signRelease(key.get(), installer, *current);
    if (signature.isEmpty())
        return false;
    const std::string path = "installers/dev/vedurix-uploader-setup-development.sh";
    backend.putObject("software", path, installer.toStdString(), "maker");
    backend.setRows("application", QJsonArray{QJsonObject{{QStringLiteral("id"), 1},
                                                          {QStringLiteral("name"), QStringLiteral("vedurix-uploader")},
                                                          {QStringLiteral("required_min_version"), double(*current)}}});
    backend.setRows("application_release",
                    QJsonArray{
                        QJsonObject{{QStringLiteral("id"), 1},
                                    {QStringLiteral("application_id"), 1},
                                    {QStringLiteral("version"), double(*current)},
                                    {QStringLiteral("download_url"), QString::fromStdString(path)},
                                    {QStringLiteral("release_notes"), QStringLiteral("Development stand-in release.")},
                                    {QStringLiteral("signature"), signature}}});
    *published = *current;
    return true;
}
} // namespace

int main(int argc, char **argv) {
    vedurix::test::TestBackend::Options options;
    options.port = argc > 1 ? std::atoi(argv[1]) : 54321;
    if (argc > 2 && std::string(argv[2]) == "--log-requests")
        options.answered = [](const std::string &method, const std::string &path, int status) {
            std::printf("%s %s %d\n", method.c_str(), path.c_str(), status);
            std::fflush(stdout);
        };
    options.publishableKey = vedurix::build::publishableKey;
    // New on every start, like the demo password: it writes every table.
    options.serviceKey = "vedurix-development-service-" + randomPassword(24).toStdString();
    options.imagery = [](const std::multimap<std::string, std::string> &query) -> std::optional<std::string> {
        const auto value = [&](const char *name) {
            const auto found = query.find(name);
            return found == query.end() ? QString() : QString::fromStdString(found->second);
        };
        const auto tile = vedurix::development::developmentImageryTile(value("bbox"), value("width").toInt(),
                                                                       value("height").toInt());
        return tile ? std::optional(tile->toStdString()) : std::nullopt;
    };
    std::unique_ptr<vedurix::test::TestBackend> backend;
    try {
        backend = std::make_unique<vedurix::test::TestBackend>(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "vedurix_dev_backend: %s (port %d)\n", error.what(), options.port);
        return 1;
    }
    const QByteArray user = "demo";
    const QByteArray password = randomPassword();
    backend->addUser(vedurix::signInAddress(user).toStdString(), password.toStdString());

    qint64 published = 0;
    const bool released = publishDevelopmentRelease(*backend, &published);

    std::printf("This is a local development stand-in for the backend, not a backend: everything it holds\n"
                "lives in memory and is gone when it stops. Use it only to try the program on this computer.\n"
                "Listening on %s\n"
                "Map imagery: made-up tiles under /wms/ (not satellite imagery)\n"
                "Demo account: user name \"%s\", password \"%s\" (new on every start)\n"
                "Service key, for scripts/publish-release: %s (new on every start)\n",
                backend->baseUrl().toUtf8().constData(), user.constData(), password.constData(),
                options.serviceKey.c_str());
    if (released)
        std::printf("Minimum build and a signed stand-in release (development key): %lld. Build with a lower\n"
                    "VEDURIX_BUILD_NUMBER_OVERRIDE (for example VEDURIX_BUILD_NUMBER_OVERRIDE=1 scripts/run) to see them.\n",
                    static_cast<long long>(published));
    std::fflush(stdout);

    std::signal(SIGINT, [](int) { stopRequested = true; });
    std::signal(SIGTERM, [](int) { stopRequested = true; });
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
