#include "platform/win32/windows_secret_protection.h"

#include "common/base64.h"

#include <gtest/gtest.h>

namespace vedurix {
namespace {

TEST(WindowsSecretProtection, SealsAndOpensWithTheSameEntropy) {
    const WindowsSecretProtection sealer("vedurix-entropy1");
    for (const std::string &secret : {std::string(), std::string("correct horse"), std::string("\xc3\xa5\xc3\xa4\xc3\xb6")}) {
        const std::optional<std::string> sealed = sealer.seal(secret);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->rfind("dpapi:", 0), 0u);
        EXPECT_EQ(sealed->find(secret.empty() ? "\x01" : secret), std::string::npos) << "not in the clear";
        EXPECT_EQ(sealer.open(*sealed), std::optional<std::string>(secret));
    }
}

TEST(WindowsSecretProtection, TwoSealsDifferAndBothOpen) {
    const WindowsSecretProtection sealer("vedurix-entropy1");
    const std::optional<std::string> first = sealer.seal("secret");
    const std::optional<std::string> second = sealer.seal("secret");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(sealer.open(*second), std::optional<std::string>("secret"));
}

TEST(WindowsSecretProtection, AnotherEntropyCannotOpen) {
    const std::optional<std::string> sealed = WindowsSecretProtection("vedurix-entropy1").seal("secret");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(WindowsSecretProtection("vedurix-entropy2").open(*sealed), std::nullopt);
    EXPECT_EQ(WindowsSecretProtection("").open(*sealed), std::nullopt);
}

TEST(WindowsSecretProtection, DamagedOrForeignDataDoesNotOpen) {
    const WindowsSecretProtection sealer("vedurix-entropy1");
    std::optional<std::string> sealed = sealer.seal("secret");
    ASSERT_TRUE(sealed);
    std::optional<std::string> bytes = base64Decode(std::string_view(*sealed).substr(6));
    ASSERT_TRUE(bytes && bytes->size() > 20);
    (*bytes)[bytes->size() - 10] ^= 0x5a;
    EXPECT_EQ(sealer.open("dpapi:" + base64Encode(*bytes)), std::nullopt);
    EXPECT_EQ(sealer.open("dpapi:" + base64Encode("not sealed by anyone")), std::nullopt);
    EXPECT_EQ(sealer.open("dpapi:@@@@"), std::nullopt);
    EXPECT_EQ(sealer.open("klartext"), std::optional<std::string>("klartext"));
}

} // namespace
} // namespace vedurix
