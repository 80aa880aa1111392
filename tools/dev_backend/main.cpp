// vedurix_dev_backend [PORT]: serves the program's authentication, storage and
// REST requests on 127.0.0.1 from memory, with one demo account, until stopped.
#include "build_settings.h"
#include "test_backend.h"

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <exception>
#include <thread>

namespace {
std::atomic<bool> stopRequested{false};

QByteArray randomPassword() {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QByteArray password;
    for (int i = 0; i < 16; ++i)
        password += alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet - 1))];
    return password;
}
} // namespace

int main(int argc, char **argv) {
    vedurix::test::TestBackend::Options options;
    options.port = argc > 1 ? std::atoi(argv[1]) : 54321;
    options.publishableKey = vedurix::build::publishableKey;
    std::unique_ptr<vedurix::test::TestBackend> backend;
    try {
        backend = std::make_unique<vedurix::test::TestBackend>(options);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "vedurix_dev_backend: %s (port %d)\n", error.what(), options.port);
        return 1;
    }
    const QByteArray user = "demo";
    const QByteArray password = randomPassword();
    backend->addUser((user + vedurix::build::signInEmailDomain).toStdString(), password.toStdString());

    std::printf("This is a local development stand-in for the backend, not a backend: everything it holds\n"
                "lives in memory and is gone when it stops. Use it only to try the program on this computer.\n"
                "Listening on %s\n"
                "Demo account: user name \"%s\", password \"%s\" (new on every start)\n",
                backend->baseUrl().toUtf8().constData(), user.constData(), password.constData());
    std::fflush(stdout);

    std::signal(SIGINT, [](int) { stopRequested = true; });
    std::signal(SIGTERM, [](int) { stopRequested = true; });
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
}
