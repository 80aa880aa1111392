/*
 * Checks sealing and opening of secrets with a key file in a private folder. The first seal
 * creates folder and key, and another instance with the same folder and entropy can open what was
 * sealed. A marker at the start decides how open treats its input: text without it comes back
 * unchanged, while marked text gives its original or none. Each test has its own temporary folder
 * and so starts without a key.
 */
#include "platform/posix/posix_secret_protection.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace vedurix {
namespace {

// Sealing and opening must use the same value: a text sealed under another one gives none, even
// with the same key folder.
constexpr const char *entropy = "0123456789abcdef";

class PosixSecretProtectionTest : public ::testing::Test {
protected:
    // Must stay the first member: the two below are initialised from it in order, and it is
    // destroyed after them.
    QTemporaryDir dir;
    // Neither level exists yet, so the first seal has to create the parent folder too.
    QString keyFolder = dir.filePath(QStringLiteral("app-data/keys"));
    PosixSecretProtection protection{keyFolder, entropy};

    static mode_t modeOf(const QString &path) {
        struct stat info {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
        // Drops the file type but keeps the setuid, setgid and sticky bits, so a stray one also
        // fails the comparison.
        return info.st_mode & 07777;
    }
};

TEST_F(PosixSecretProtectionTest, TheFirstSealCreatesAPrivateKeyAndOpeningNeverDoes) {
    // Gives a well-formed sealed text while this fixture's own folder still has no key.
    const auto sealedElsewhere = PosixSecretProtection(dir.filePath(QStringLiteral("other")), entropy).seal("x");
    ASSERT_TRUE(sealedElsewhere);
    EXPECT_EQ(protection.open(*sealedElsewhere), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(protection.keyFile()));

    ASSERT_TRUE(protection.seal("secret"));
    EXPECT_EQ(modeOf(keyFolder), mode_t(0700));
    EXPECT_EQ(modeOf(protection.keyFile()), mode_t(0600));
    EXPECT_EQ(QFileInfo(protection.keyFile()).size(), PosixSecretProtection::keySize);
    EXPECT_EQ(QDir(keyFolder).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary key file is left";
}

TEST_F(PosixSecretProtectionTest, SealedTextsOpenToTheirInputAndDifferEachTime) {
    const std::string texts[] = {"", "å", "hunter2", "lösenord med blanksteg 🌲", std::string(10000, 'x')};
    for (const std::string &text : texts) {
        const auto first = protection.seal(text);
        const auto second = protection.seal(text);
        ASSERT_TRUE(first && second);
        EXPECT_TRUE(first->starts_with("dpapi:"));
        EXPECT_GT(first->size(), std::string_view("dpapi:").size());
        EXPECT_NE(*first, *second) << "sealing is randomised";
        EXPECT_EQ(protection.open(*first), text);
        EXPECT_EQ(protection.open(*second), text);
        // A later process with the same key folder opens it too.
        EXPECT_EQ(PosixSecretProtection(keyFolder, entropy).open(*first), text);
    }
}

// Nothing is sealed here, so unmarked text must come back even when there is no key file. The
// marker counts only in lower case, at the very start and with its colon.
TEST_F(PosixSecretProtectionTest, TextsWithoutTheExactMarkerComeBackUnchanged) {
    for (const std::string text : {"", "plain password", "DPAPI:AAAA", "Dpapi:AAAA", " dpapi:AAAA", "dpapi"})
        EXPECT_EQ(protection.open(text), text) << text;
}

TEST_F(PosixSecretProtectionTest, MarkedTextsThatCannotBeOpenedGiveNone) {
    const auto sealed = protection.seal("secret");
    ASSERT_TRUE(sealed);
    std::string tampered = *sealed;
    // In padded Base64 the sixth character from the end lies in the last group but one, so the
    // padding stays intact and the text still decodes, but to other bytes.
    tampered[tampered.size() - 6] = tampered[tampered.size() - 6] == 'A' ? 'B' : 'A';
    const auto notUtf8 = protection.seal("\xff\xfe\xc3\x28");
    ASSERT_TRUE(notUtf8);

    const struct {
        const char *name;
        std::string stored;
    } cases[] = {
        {"marker only", "dpapi:"},
        {"not Base64", "dpapi:this is not base64!"},
        {"Base64 of the wrong length", "dpapi:QUJD"},
        {"broken padding", "dpapi:QQ=A"},
        {"URL-safe alphabet", "dpapi:" + std::string(40, '-')},
        {"too short to hold nonce and tag", "dpapi:QUJDRA=="},
        {"tampered", tampered},
        {"sealed under another entropy", *PosixSecretProtection(keyFolder, "fedcba9876543210").seal("secret")},
        {"sealed under another key", *PosixSecretProtection(dir.filePath(QStringLiteral("k2")), entropy).seal("secret")},
        {"opens to bytes that are not UTF-8", *notUtf8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(protection.open(c.stored), std::nullopt) << c.name;
}

TEST_F(PosixSecretProtectionTest, SealingIsRefusedWhenNoKeyCanBeMadeAndADamagedKeyIsKept) {
    // A plain file stands where the parent folder should be, so creating a folder below it fails
    // even for root.
    QFile blocker(dir.filePath(QStringLiteral("blocked")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(PosixSecretProtection(blocker.fileName() + QStringLiteral("/keys"), entropy).seal("x"), std::nullopt);

    ASSERT_TRUE(QDir().mkpath(keyFolder));
    QFile damaged(protection.keyFile());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // Sealing must fail here and not write a new key, since texts sealed under the old key open
    // with no other.
    damaged.write("short");
    damaged.close();
    EXPECT_EQ(protection.seal("x"), std::nullopt);
    EXPECT_EQ(QFileInfo(protection.keyFile()).size(), 5) << "a damaged key is never overwritten";
}

} // namespace
} // namespace vedurix
