#include "services/secret_protection/secret_protection.h"

#include "support/test_secret_sealer.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vedurix {
namespace {

class SecretProtectionTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    test::TestSecretSealer sealer{dir.filePath(QStringLiteral("keys")), "0123456789abcdef"};
    SealerSecretProtection protection{sealer};
};

TEST_F(SecretProtectionTest, TextsRoundTripThroughUtf8) {
    for (const QString &text : {QString(), QStringLiteral("å"), QStringLiteral("Ärlig åsna öl €"), QStringLiteral("🌲")}) {
        const QString sealed = protection.seal(text);
        EXPECT_TRUE(sealed.startsWith(QStringLiteral("dpapi:")));
        EXPECT_GT(sealed.size(), 6);
        EXPECT_EQ(protection.open(sealed), text);
    }
}

TEST_F(SecretProtectionTest, UnmarkedTextComesBackAsItIs) {
    // A lone surrogate does not survive UTF-8, so it shows the text is not converted.
    const QString lone = QStringLiteral("abc") + QChar(0xD800);
    for (const QString &text : {QString(), QStringLiteral("DPAPI:AAAA"), QStringLiteral("klartext"), lone})
        EXPECT_EQ(protection.open(text), text);
    EXPECT_EQ(protection.open(QStringLiteral("dpapi:@@@@")), std::nullopt);
}

TEST_F(SecretProtectionTest, ARefusedSealFailsWithTheFixedMessage) {
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::TestSecretSealer refusing(blocker.fileName() + QStringLiteral("/keys"), "0123456789abcdef");
    SealerSecretProtection failing(refusing);
    try {
        failing.seal(QStringLiteral("secret"));
        FAIL() << "sealing should have failed";
    } catch (const SecretProtectionError &error) {
        EXPECT_EQ(error.message(), QStringLiteral("Windows data protection refused to seal"));
    }
}

} // namespace
} // namespace vedurix
