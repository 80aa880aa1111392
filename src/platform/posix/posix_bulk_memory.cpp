#include "platform/bulk_memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <string_view>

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

bool largePagesAvailable() {
#ifdef MADV_HUGEPAGE
    // "always [madvise] never": the bracketed word is the mode in force.
    static const bool available = [] {
        std::FILE *file = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
        if (!file)
            return false;
        char text[128] = {};
        const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
        std::fclose(file);
        const std::string_view mode(text, length);
        return mode.find("[always]") != std::string_view::npos || mode.find("[madvise]") != std::string_view::npos;
    }();
    return available;
#else
    return false;
#endif
}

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
