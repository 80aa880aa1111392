#include "release_signature.h"

#include "build_settings.h"
#include "common/base64.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

namespace vedurix {
namespace {
constexpr int coordinateSize = 32;

struct PkeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct PkeyContextFree {
    void operator()(EVP_PKEY_CTX *context) const { EVP_PKEY_CTX_free(context); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
struct EcSigFree {
    void operator()(ECDSA_SIG *signature) const { ECDSA_SIG_free(signature); }
};
struct EcGroupFree {
    void operator()(EC_GROUP *group) const { EC_GROUP_free(group); }
};

// Strict base64: the standard alphabet with its padding, nothing else.
std::optional<QByteArray> decodeBase64(const QString &text) {
    const std::optional<std::string> decoded = base64Decode(text.trimmed().toStdString());
    if (!decoded)
        return std::nullopt;
    return QByteArray::fromStdString(*decoded);
}

// A public key from its SEC 1 encoding on P-256; null when the bytes are no
// point of the curve (the point at infinity included).
std::unique_ptr<EVP_PKEY, PkeyFree> publicKeyFrom(const QByteArray &point) {
    if (point.size() < 2)
        return nullptr;
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> context(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!context || EVP_PKEY_fromdata_init(context.get()) <= 0)
        return nullptr;
    char group[] = "prime256v1";
    QByteArray octets = point;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, octets.data(), size_t(octets.size())),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY *key = nullptr;
    if (EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params) <= 0)
        return nullptr;
    std::unique_ptr<EVP_PKEY, PkeyFree> owned(key);
    // fromdata accepts a point without checking it lies on the curve.
    std::unique_ptr<EVP_PKEY_CTX, PkeyContextFree> check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return nullptr;
    return owned;
}

// r and s as the DER structure OpenSSL verifies; empty unless both lie in 1..n-1.
QByteArray derSignature(const QByteArray &raw) {
    std::unique_ptr<EC_GROUP, EcGroupFree> group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    if (!group)
        return {};
    const BIGNUM *order = EC_GROUP_get0_order(group.get());
    BigNum r = toBigInt(raw.left(coordinateSize));
    BigNum s = toBigInt(raw.mid(coordinateSize, coordinateSize));
    if (!r || !s)
        return {};
    for (const BIGNUM *value : {r.get(), s.get()})
        if (BN_is_zero(value) || BN_cmp(value, order) >= 0)
            return {};
    std::unique_ptr<ECDSA_SIG, EcSigFree> signature(ECDSA_SIG_new());
    if (!signature || ECDSA_SIG_set0(signature.get(), r.get(), s.get()) != 1)
        return {};
    // The signature owns them now.
    (void)r.release();
    (void)s.release();
    unsigned char *der = nullptr;
    const int size = i2d_ECDSA_SIG(signature.get(), &der);
    if (size <= 0)
        return {};
    QByteArray result(reinterpret_cast<const char *>(der), size);
    OPENSSL_free(der);
    return result;
}

bool verifiesWith(EVP_PKEY *key, const QByteArray &message, const QByteArray &der) {
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(der.constData()), size_t(der.size()),
                            reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size())) == 1;
}
} // namespace

void BigNumFree::operator()(bignum_st *number) const { BN_free(number); }

BigNum toBigInt(const QByteArray &bytes) {
    return BigNum(BN_bin2bn(reinterpret_cast<const unsigned char *>(bytes.constData()), int(bytes.size()), nullptr));
}

QString sha256Hex(const QByteArray &bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray releaseMessage(const QByteArray &bytes, BuildNumber version, const QString &application) {
    QByteArray message;
    message += releaseMessageTag;
    message += '\n';
    message += application.toUtf8();
    message += '\n';
    message += QByteArray::number(version);
    message += '\n';
    message += sha256Hex(bytes).toLatin1();
    message += '\n';
    return message;
}

QStringList trustedReleaseKeys() {
    static const QRegularExpression separators(QStringLiteral("[;,\\s]+"));
    return QString::fromLatin1(build::releasePublicKeys).split(separators, Qt::SkipEmptyParts);
}

bool verifyReleaseSignature(const QByteArray &bytes, const QString &signature, BuildNumber version,
                            const QStringList &keys, int *keysTried, const QString &application) {
    try {
        const std::optional<QByteArray> raw = decodeBase64(signature);
        if (!raw || raw->size() != 2 * coordinateSize)
            return false;
        const QByteArray der = derSignature(*raw);
        if (der.isEmpty())
            return false;
        const QByteArray message = releaseMessage(bytes, version, application);
        for (const QString &text : keys) {
            const std::optional<QByteArray> point = decodeBase64(text);
            if (!point)
                continue;
            auto key = publicKeyFrom(*point);
            if (!key)
                continue;
            if (keysTried)
                ++*keysTried;
            if (verifiesWith(key.get(), message, der))
                return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool verifyReleaseSignature(const QByteArray &bytes, const QString &signature, BuildNumber version) {
    return verifyReleaseSignature(bytes, signature, version, trustedReleaseKeys());
}

} // namespace vedurix
