#include "release_signing.h"

#include "common/base64.h"
#include "release_signature.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

namespace vedurix::tools {

void PrivateKeyFree::operator()(evp_pkey_st *key) const { EVP_PKEY_free(key); }

SigningKey readP256Key(const QByteArray &pem, QString *why) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
    EVP_PKEY *key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    if (!key) {
        std::unique_ptr<BIO, decltype(&BIO_free)> again(BIO_new_mem_buf(pem.constData(), int(pem.size())), BIO_free);
        key = again ? PEM_read_bio_PUBKEY(again.get(), nullptr, nullptr, nullptr) : nullptr;
    }
    if (!key) {
        *why = QStringLiteral("no PEM key");
        return nullptr;
    }
    SigningKey owned(key);
    char group[64] = {};
    if (!EVP_PKEY_is_a(key, "EC") ||
        EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, nullptr) != 1 ||
        QByteArray(group) != "prime256v1") {
        *why = QStringLiteral("not a P-256 (prime256v1) key");
        return nullptr;
    }
    return owned;
}

QString publicKeyText(evp_pkey_st *key) {
    unsigned char point[65];
    size_t size = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point, &size) != 1 ||
        size != sizeof point || point[0] != 0x04)
        return {};
    return QString::fromStdString(base64Encode(std::string_view(reinterpret_cast<const char *>(point), size)));
}

QString signRelease(evp_pkey_st *privateKey, const QByteArray &installer, long long version) {
    const QByteArray message = releaseMessage(installer, version);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t size = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(message.constData());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, privateKey) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &size, data, size_t(message.size())) != 1)
        return {};
    QByteArray der(int(size), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(der.data()), &size, data,
                       size_t(message.size())) != 1)
        return {};
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> signature(d2i_ECDSA_SIG(nullptr, &cursor, long(size)),
                                                                    ECDSA_SIG_free);
    if (!signature)
        return {};
    QByteArray raw(64, '\0');
    auto *out = reinterpret_cast<unsigned char *>(raw.data());
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), out, 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), out + 32, 32) != 32)
        return {};
    return QString::fromStdString(base64Encode(raw.toStdString()));
}

} // namespace vedurix::tools
