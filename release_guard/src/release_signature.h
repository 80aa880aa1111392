#pragma once

#include "build_number.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

struct bignum_st;

namespace vedurix {

// The first line of every signed release message.
inline constexpr const char *releaseMessageTag = "vedurix-release-v1";

// The SHA-256 digest of bytes as 64 lower-case hexadecimal digits.
QString sha256Hex(const QByteArray &bytes);

// What a release signature covers: four lines, each ended by "\n": the tag,
// the application name, the build number in decimal and sha256Hex(bytes).
QByteArray releaseMessage(const QByteArray &bytes, BuildNumber version,
                          const QString &application = QStringLiteral("vedurix-uploader"));

struct BigNumFree {
    void operator()(bignum_st *number) const;
};
using BigNum = std::unique_ptr<bignum_st, BigNumFree>;
// bytes as an unsigned big-endian number.
BigNum toBigInt(const QByteArray &bytes);

// The release-signing public keys this build trusts: base64 texts of SEC 1
// points on P-256, from the build setting (separated by ";", "," or blanks).
QStringList trustedReleaseKeys();

// Whether signature (base64 of r and s, 32 big-endian bytes each) is a valid
// ECDSA P-256 / SHA-256 signature of releaseMessage(bytes, version) by one of
// keys (base64 SEC 1 points, compressed or uncompressed). keysTried, when
// given, counts the keys that were decoded and tried. Never throws.
bool verifyReleaseSignature(const QByteArray &bytes, const QString &signature, BuildNumber version,
                            const QStringList &keys, int *keysTried = nullptr,
                            const QString &application = QStringLiteral("vedurix-uploader"));
// The same against trustedReleaseKeys().
bool verifyReleaseSignature(const QByteArray &bytes, const QString &signature, BuildNumber version);

} // namespace vedurix
