// vedurix_sign_release INSTALLER BUILD_NUMBER KEY.pem
//   prints the signature text for the release row of INSTALLER as build BUILD_NUMBER.
// vedurix_sign_release --public-key KEY.pem
//   prints the public key text for the build setting VEDURIX_RELEASE_PUBLIC_KEYS.
#include "build_number.h"
#include "release_signature.h"
#include "release_signing.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace {
int fail(const QString &message) {
    std::fprintf(stderr, "vedurix_sign_release: %s\n", message.toLocal8Bit().constData());
    return 1;
}

int usage() {
    std::fprintf(stderr, "usage: vedurix_sign_release INSTALLER BUILD_NUMBER KEY.pem\n"
                         "       vedurix_sign_release --public-key KEY.pem\n");
    return 2;
}

bool readFile(const QString &path, QByteArray *bytes, QString *why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *why = path + QStringLiteral(": ") + file.errorString();
        return false;
    }
    *bytes = file.readAll();
    return true;
}
} // namespace

int main(int argc, char **argv) {
    using namespace vedurix;
    QString why;
    QByteArray pem;
    if (argc == 3 && QByteArray(argv[1]) == "--public-key") {
        if (!readFile(QString::fromLocal8Bit(argv[2]), &pem, &why))
            return fail(why);
        const tools::SigningKey key = tools::readP256Key(pem, &why);
        if (!key)
            return fail(QString::fromLocal8Bit(argv[2]) + QStringLiteral(": ") + why);
        const QString text = tools::publicKeyText(key.get());
        if (text.isEmpty())
            return fail(QStringLiteral("cannot encode the public key"));
        std::printf("%s\n", text.toLatin1().constData());
        return 0;
    }
    if (argc != 4)
        return usage();
    const std::optional<BuildNumber> version = parseBuildNumber(QString::fromLocal8Bit(argv[2]));
    if (!version)
        return fail(QStringLiteral("BUILD_NUMBER is no whole number: ") + QString::fromLocal8Bit(argv[2]));
    QByteArray installer;
    if (!readFile(QString::fromLocal8Bit(argv[1]), &installer, &why) ||
        !readFile(QString::fromLocal8Bit(argv[3]), &pem, &why))
        return fail(why);
    if (installer.isEmpty())
        return fail(QStringLiteral("the installer is empty"));
    const tools::SigningKey key = tools::readP256Key(pem, &why);
    if (!key)
        return fail(QString::fromLocal8Bit(argv[3]) + QStringLiteral(": ") + why);
    const QString signature = tools::signRelease(key.get(), installer, *version);
    // Checked the way the program will check it before anyone publishes it.
    if (signature.isEmpty() ||
        !verifyReleaseSignature(installer, signature, *version, {tools::publicKeyText(key.get())}))
        return fail(QStringLiteral("signing failed (is it a private key?)"));
    std::printf("%s\n", signature.toLatin1().constData());
    return 0;
}
