#include "platform/file_operations.h"

#include <gtest/gtest.h>

namespace vedurix {
namespace {

// Windows marks many files as reparse points; only links lead elsewhere. A
// watched folder inside a synced Documents folder holds cloud placeholders,
// and a server's folder deduplicated files: their content is their own.
TEST(ReparseTag, OnlySymbolicLinksAndMountPointsCountAsLinks) {
    const struct {
        const char *name;
        std::uint32_t tag;
        bool link;
    } cases[] = {
        {"symbolic link", 0xA000000CU, true},
        {"mount point or junction", 0xA0000003U, true},
        {"deduplicated file", 0x80000013U, false},
        {"cloud file", 0x9000001AU, false},
        {"cloud file, another provider slot", 0x9000F01AU, false},
        {"OneDrive", 0x80000021U, false},
        {"single-instance store", 0x80000007U, false},
        {"hierarchical storage", 0xC0000004U, false},
        {"WOF-compressed file", 0x80000017U, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isLinkReparseTag(c.tag), c.link) << c.name;
}

} // namespace
} // namespace vedurix
