#include "features/hpr/infrastructure/digest/md5_digest.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace vedurix {
namespace {

QString hexOf(const unsigned char *digest, unsigned int length) {
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace

QString md5Digest(const QByteArray &bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), digest, &length, EVP_md5(), nullptr) != 1)
        throw DigestError(QStringLiteral("MD5 is not available"));
    return hexOf(digest, length);
}

std::optional<QString> md5DigestOfFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1)
        throw DigestError(QStringLiteral("MD5 is not available"));
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        if (EVP_DigestUpdate(context.get(), chunk.constData(), size_t(read)) != 1)
            throw DigestError(QStringLiteral("MD5 is not available"));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1)
        throw DigestError(QStringLiteral("MD5 is not available"));
    return hexOf(digest, length);
}

} // namespace vedurix
