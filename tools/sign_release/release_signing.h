#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

struct evp_pkey_st;

namespace vedurix::tools {

struct PrivateKeyFree {
    void operator()(evp_pkey_st *key) const;
};
using SigningKey = std::unique_ptr<evp_pkey_st, PrivateKeyFree>;

// A P-256 key from PEM text (a private key, or for publicKeyText a public one
// too); null with why set when it is none.
SigningKey readP256Key(const QByteArray &pem, QString *why);

// Base64 of the key's uncompressed SEC 1 point: the text the build setting
// VEDURIX_RELEASE_PUBLIC_KEYS holds.
QString publicKeyText(evp_pkey_st *key);

// The signature text of a release row: base64 of r and s (32 big-endian bytes
// each) of the ECDSA/SHA-256 signature of the release message. Empty on failure.
QString signRelease(evp_pkey_st *privateKey, const QByteArray &installer, long long version);

} // namespace vedurix::tools
