/*
 * Checks release signatures from several sides: a fixed answer made with openssl, signatures from
 * a fresh SigningKey, and spoiled signatures and keys. What is signed is a short text with the
 * application name, the version and the installer's SHA-256, so a change in one of them must fail.
 * Where a test passes a counter, it also shows whether a key was tried before the refusal. The
 * last test searches the shipped files for the development key.
 */
#include "../../tools/dev_backend/development_release_key.h"
#include "release_signature.h"
#include "signing_key.h"

#include <QFile>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

using test::SigningKey;

// Made once with the openssl command line for this installer and version 42.
const QByteArray knownInstaller = "known-answer installer bytes\n";
const QString knownKey = QStringLiteral(
    "BEO5TwzJnoa/ZTg64MkYFX9Ubl8ZZfg7DeItoCd6xvuPSd+sce0qju2UWnZyQXDfnkrvd7BuchxJmPsQ4eFH4ZI=");
const QString knownKeyCompressed = QStringLiteral("AkO5TwzJnoa/ZTg64MkYFX9Ubl8ZZfg7DeItoCd6xvuP");
const QString knownSignature = QStringLiteral(
    "86Ea0qEMOoMSkWVSMkcfK19yXRJPBdiY4dR3ymRj2R1s660M2JqH565EoUwTQhd0JUNvQKymC6HEo9a9b60l0w==");
// The order n of P-256.
const QByteArray curveOrder =
    QByteArray::fromHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");

QString base64(const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }

TEST(ReleaseSignature, KnownAnswer) {
    EXPECT_EQ(sha256Hex(knownInstaller), QStringLiteral("2c5523c859fe7ae8aec423bba0e015b6652b74c7fe54daa8cc2f706277de5170"));
    // Four lines, each ended by a newline, the last one too. A lost final newline would already
    // break signatures made over the full text.
    EXPECT_EQ(releaseMessage(knownInstaller, 42),
              QByteArray("vedurix-release-v1\nvedurix-uploader\n42\n"
                         "2c5523c859fe7ae8aec423bba0e015b6652b74c7fe54daa8cc2f706277de5170\n"));
    EXPECT_TRUE(verifyReleaseSignature(knownInstaller, knownSignature, 42, {knownKey}));
    EXPECT_TRUE(verifyReleaseSignature(knownInstaller, knownSignature, 42, {knownKeyCompressed}));
    // Blanks around the signature text do not matter.
    EXPECT_TRUE(verifyReleaseSignature(knownInstaller, QStringLiteral(" \n") + knownSignature + QStringLiteral("\n"),
                                       42, {knownKey}));
}

TEST(ReleaseSignature, AKeyMadeHereVerifiesInBothPointForms) {
    SigningKey key;
    const QByteArray installer = QByteArray(300'000, 'x') + "\x00\xff";
    // messageFor builds the text without releaseMessage, so the checks below pass only if both
    // agree byte for byte.
    const QString signature = key.sign(SigningKey::messageFor(installer, 26101102));
    EXPECT_TRUE(verifyReleaseSignature(installer, signature, 26101102, {key.publicKey(false)}));
    EXPECT_TRUE(verifyReleaseSignature(installer, signature, 26101102, {key.publicKey(true)}));
    EXPECT_EQ(QByteArray::fromBase64(key.publicKey(true).toLatin1()).size(), 33);
    EXPECT_EQ(QByteArray::fromBase64(key.publicKey(false).toLatin1()).size(), 65);
}

TEST(ReleaseSignature, AnyChangeOfBytesVersionOrNameFails) {
    SigningKey key;
    const QByteArray installer = "MZ installer body";
    const QString signature = key.sign(SigningKey::messageFor(installer, 7));
    // Without this, the refusals below would prove nothing: a signature that never verified would
    // pass them too.
    ASSERT_TRUE(verifyReleaseSignature(installer, signature, 7, {key.publicKey()}));

    QByteArray changed = installer;
    // Flips one bit of the 's', giving 'r'. The length stays the same, so only the digest can tell
    // the two apart.
    changed[5] = char(changed[5] ^ 0x01);
    EXPECT_FALSE(verifyReleaseSignature(changed, signature, 7, {key.publicKey()}));
    EXPECT_FALSE(verifyReleaseSignature(installer + "x", signature, 7, {key.publicKey()}));
    EXPECT_FALSE(verifyReleaseSignature(installer, signature, 8, {key.publicKey()}));
    EXPECT_FALSE(verifyReleaseSignature(installer, signature, 7, {key.publicKey()}, nullptr,
                                        QStringLiteral("vedurix-uploadex")));
    // Signed for another application, offered as this one.
    const QString other = key.sign(SigningKey::messageFor(installer, 7, "other-app"));
    EXPECT_FALSE(verifyReleaseSignature(installer, other, 7, {key.publicKey()}));
    // Another key's signature.
    SigningKey stranger;
    EXPECT_FALSE(verifyReleaseSignature(installer, stranger.sign(SigningKey::messageFor(installer, 7)), 7,
                                        {key.publicKey()}));
}

TEST(ReleaseSignature, WrongLengthsAndBadTextFailWithoutTryingAKey) {
    SigningKey key;
    const QByteArray installer = "body";
    const QByteArray raw = key.signRaw(SigningKey::messageFor(installer, 3));
    // A signature is 64 bytes once decoded. The first three cases have 63, 65 and 65 bytes; one
    // zero too many is refused at either end.
    const QString cases[] = {
        base64(raw.left(63)),
        base64(raw + QByteArray(1, '\0')),
        base64(QByteArray(1, '\0') + raw),
        QString(),
        QStringLiteral("not base64 at all!"),
        // A character outside the alphabet; replacing a fixed letter would miss
        // signatures that happen not to contain it.
        QStringLiteral("*") + base64(raw).mid(1),
    };
    for (const QString &signature : cases) {
        int tried = 0;
        EXPECT_FALSE(verifyReleaseSignature(installer, signature, 3, {key.publicKey()}, &tried)) << signature.toStdString();
        EXPECT_EQ(tried, 0) << signature.toStdString();
    }
    // The same signature unaltered moves the count to 1, so the zeros above do not come from a
    // counter that is never written.
    int tried = 0;
    EXPECT_TRUE(verifyReleaseSignature(installer, base64(raw), 3, {key.publicKey()}, &tried));
    EXPECT_EQ(tried, 1);
}

TEST(ReleaseSignature, ROrSOutsideOneToNMinusOneFails) {
    SigningKey key;
    const QByteArray installer = "body";
    const QByteArray raw = key.signRaw(SigningKey::messageFor(installer, 3));
    const QByteArray r = raw.left(32), s = raw.mid(32);
    const QByteArray zero(32, '\0');
    const QByteArray all(32, '\xff');
    // Each case is 64 bytes long, so only the value of one half can get it refused. Zero lies just
    // below the range, n just above it, and 32 bytes of 0xff are the largest value that fits.
    const QByteArray cases[] = {zero + s, r + zero, curveOrder + s, r + curveOrder, all + s, r + all};
    for (const QByteArray &bad : cases) {
        int tried = 0;
        EXPECT_FALSE(verifyReleaseSignature(installer, base64(bad), 3, {key.publicKey()}, &tried));
        EXPECT_EQ(tried, 0);
    }
}

TEST(ReleaseSignature, AHighSIsAsValidAsALowOne) {
    SigningKey key;
    const QByteArray installer = "body";
    const QByteArray raw = key.signRaw(SigningKey::messageFor(installer, 3));
    // (r, n - s) is the other valid signature of the same message.
    BigNum n = toBigInt(curveOrder), s = toBigInt(raw.mid(32));
    BIGNUM *negated = BN_new();
    BN_sub(negated, n.get(), s.get());
    QByteArray flipped = raw.left(32) + QByteArray(32, '\0');
    // Pads with zeros in front to exactly 32 bytes, in the second half of flipped. Without the
    // padding, an n - s with a leading zero byte would come out shorter and sit in the wrong
    // place.
    BN_bn2binpad(negated, reinterpret_cast<unsigned char *>(flipped.data()) + 32, 32);
    BN_free(negated);
    // Which of the two has the lower s differs from run to run, so both are checked.
    EXPECT_TRUE(verifyReleaseSignature(installer, base64(raw), 3, {key.publicKey()}));
    EXPECT_TRUE(verifyReleaseSignature(installer, base64(flipped), 3, {key.publicKey()}));
}

TEST(ReleaseSignature, KeysThatDoNotDecodeAreSkippedAndEveryKeyIsTried) {
    SigningKey key, other;
    const QByteArray installer = "body";
    const QString signature = key.sign(SigningKey::messageFor(installer, 3));
    QByteArray offCurve = QByteArray::fromBase64(key.publicKey().toLatin1());
    // Byte 64 is the last one of Y. The key keeps its length and prefix, so only a check against
    // the curve can reject it.
    offCurve[64] = char(offCurve[64] ^ 0x01);
    const QStringList keys = {QStringLiteral("%%%"),       base64(QByteArray(1, '\0')), base64(offCurve),
                              base64(QByteArray(65, '\x04')), other.publicKey(),          key.publicKey(true)};
    int tried = 0;
    EXPECT_TRUE(verifyReleaseSignature(installer, signature, 3, keys, &tried));
    // Two keys were used: other, which decodes but does not match, and then the right one. The
    // four before them do not count.
    EXPECT_EQ(tried, 2);
    EXPECT_FALSE(verifyReleaseSignature(installer, signature, 3, keys.mid(0, 5)));
    EXPECT_FALSE(verifyReleaseSignature(installer, signature, 3, QStringList()));
}

TEST(ReleaseSignature, BigIntegersAreBigEndianAndUnsigned) {
    // Read as little-endian, these bytes would give 1.
    BigNum value = toBigInt(QByteArray::fromHex("0100"));
    EXPECT_EQ(BN_get_word(value.get()), 256u);
    BigNum high = toBigInt(QByteArray::fromHex("ff"));
    EXPECT_EQ(BN_get_word(high.get()), 255u);
}

// Anyone can read the development key's private half, so it must never be
// in what ships: the program and its library are searched for its PEM body.
TEST(ReleaseSignature, WhatShipsHoldsNoDevelopmentPrivateKey) {
    const QByteArray pem(development::developmentReleasePrivateKeyPem);
    const QByteArray body = pem.split('\n').value(1);
    ASSERT_GT(body.size(), 40);
    for (const QString &path : QStringLiteral(VEDURIX_SHIPPED_FILES).split(QLatin1Char('|'))) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        // An empty or stub file would pass the search without showing anything, so a minimum size
        // is asked for first.
        ASSERT_GT(bytes.size(), 100'000) << path.toStdString();
        EXPECT_FALSE(bytes.contains(body)) << path.toStdString();
    }
}

} // namespace
} // namespace vedurix
