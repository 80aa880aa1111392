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

struct Md5Digester::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Md5Digester::Md5Digester() : context_(std::make_unique<Context>()) {
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_md5(), nullptr) != 1)
        throw DigestError(QStringLiteral("MD5 is not available"));
}

Md5Digester::~Md5Digester() = default;

void Md5Digester::add(const char *data, qint64 size) {
    if (EVP_DigestUpdate(context_->md.get(), data, size_t(size)) != 1)
        throw DigestError(QStringLiteral("MD5 is not available"));
}

QString Md5Digester::hex() const {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> copy(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!copy || EVP_MD_CTX_copy_ex(copy.get(), context_->md.get()) != 1 ||
        EVP_DigestFinal_ex(copy.get(), digest, &length) != 1)
        throw DigestError(QStringLiteral("MD5 is not available"));
    return hexOf(digest, length);
}

std::optional<QString> md5DigestOfFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    Md5Digester digest;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        digest.add(chunk.constData(), read);
    }
    return digest.hex();
}

} // namespace vedurix
