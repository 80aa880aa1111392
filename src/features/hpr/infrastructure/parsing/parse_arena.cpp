#include "features/hpr/infrastructure/parsing/parse_arena.h"

#include "platform/bulk_memory.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

namespace vedurix {
namespace {
// Blocks double as the document turns out larger than expected, so even a
// hostile file (a node per four bytes of text) takes few of them.
constexpr std::size_t blockGranule = std::size_t(64) << 10;
constexpr std::size_t largestBlockSize = std::size_t(256) << 20;

std::size_t roundedToGranule(std::size_t size) { return (size + blockGranule - 1) & ~(blockGranule - 1); }
} // namespace

ParseArena::ParseArena(std::size_t expectedSize)
    : nextBlockSize_(roundedToGranule(std::clamp(expectedSize, blockGranule, largestBlockSize))) {}

ParseArena::~ParseArena() {
    for (const Block &block : blocks_)
        freeBulkMemory(block.start, block.size);
}

bool ParseArena::contains(const void *memory) const {
    const auto address = reinterpret_cast<std::uintptr_t>(memory);
    return std::any_of(blocks_.begin(), blocks_.end(), [address](const Block &block) {
        const auto start = reinterpret_cast<std::uintptr_t>(block.start);
        return address >= start && address - start < block.size;
    });
}

void *ParseArena::allocate(std::size_t size) {
    if (size > std::numeric_limits<std::size_t>::max() - largestBlockSize)
        return nullptr;
    size = (size + alignment - 1) & ~(alignment - 1);
    if (size > left_) {
        const std::size_t blockSize = std::max(nextBlockSize_, roundedToGranule(size));
        void *start = allocateBulkMemory(blockSize);
        if (!start)
            return nullptr;
        try {
            blocks_.push_back({start, blockSize});
        } catch (const std::bad_alloc &) {
            freeBulkMemory(start, blockSize);
            return nullptr;
        }
        reserved_ += blockSize;
        nextBlockSize_ = std::min(blockSize * 2, largestBlockSize);
        next_ = static_cast<char *>(start);
        left_ = blockSize;
    }
    void *out = next_;
    next_ += size;
    left_ -= size;
    return out;
}

} // namespace vedurix
