#pragma once

#include <QByteArray>
#include <QString>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace vedurix::test {

// A fresh P-256 key pair made with OpenSSL alone, so signatures in the tests
// do not come from the code under test.
class SigningKey {
public:
    SigningKey() : key_(EVP_EC_gen("P-256")) {
        if (!key_)
            throw std::runtime_error("no key");
    }
    ~SigningKey() { EVP_PKEY_free(key_); }
    SigningKey(const SigningKey &) = delete;
    SigningKey &operator=(const SigningKey &) = delete;

    // Base64 of the SEC 1 point, uncompressed (65 bytes) or compressed (33).
    QString publicKey(bool compressed = false) const {
        unsigned char buffer[80];
        size_t size = 0;
        EVP_PKEY_get_octet_string_param(key_, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, buffer, sizeof buffer, &size);
        QByteArray point(reinterpret_cast<const char *>(buffer), int(size));
        if (compressed) // 0x02 or 0x03 by the parity of Y, then X
            point = QByteArray(1, char(0x02 | (point[64] & 1))) + point.mid(1, 32);
        return QString::fromLatin1(point.toBase64());
    }

    // r and s, 32 big-endian bytes each, of an ECDSA/SHA-256 signature of message.
    QByteArray signRaw(const QByteArray &message) const {
        EVP_MD_CTX *context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_);
        size_t size = 0;
        EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char *>(message.constData()),
                       size_t(message.size()));
        QByteArray der(int(size), '\0');
        EVP_DigestSign(context, reinterpret_cast<unsigned char *>(der.data()), &size,
                       reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()));
        EVP_MD_CTX_free(context);
        const unsigned char *cursor = reinterpret_cast<const unsigned char *>(der.constData());
        ECDSA_SIG *signature = d2i_ECDSA_SIG(nullptr, &cursor, long(size));
        QByteArray raw(64, '\0');
        BN_bn2binpad(ECDSA_SIG_get0_r(signature), reinterpret_cast<unsigned char *>(raw.data()), 32);
        BN_bn2binpad(ECDSA_SIG_get0_s(signature), reinterpret_cast<unsigned char *>(raw.data()) + 32, 32);
        ECDSA_SIG_free(signature);
        return raw;
    }
    QString sign(const QByteArray &message) const { return QString::fromLatin1(signRaw(message).toBase64()); }

    // The message of a release built by hand, independent of releaseMessage.
    static QByteArray messageFor(const QByteArray &installer, long long version,
                                 const char *application = "vedurix-uploader") {
        unsigned char digest[32];
        EVP_Digest(installer.constData(), size_t(installer.size()), digest, nullptr, EVP_sha256(), nullptr);
        return QByteArray("vedurix-release-v1\n") + application + "\n" + QByteArray::number(version) + "\n" +
               QByteArray(reinterpret_cast<const char *>(digest), 32).toHex() + "\n";
    }

private:
    EVP_PKEY *key_;
};

} // namespace vedurix::test
