#include "platform/bulk_memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace vedurix {
namespace {
// The size of a transparent huge page on x86-64 and most arm64 kernels; on
// others the advice simply covers a smaller or no part of the buffer.
constexpr std::uintptr_t largePageSize = std::uintptr_t(2) << 20;

void adviseRange(void *start, std::size_t size) {
#ifdef MADV_HUGEPAGE
    const auto begin = (reinterpret_cast<std::uintptr_t>(start) + largePageSize - 1) & ~(largePageSize - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(largePageSize - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}
} // namespace

void *allocateBulkMemory(std::size_t size) {
    void *block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED)
        return nullptr;
    adviseRange(block, size);
    return block;
}

void freeBulkMemory(void *block, std::size_t size) {
    if (block)
        munmap(block, size);
}

void adviseLargePages(void *start, std::size_t size) { adviseRange(start, size); }

} // namespace vedurix
