#include "platform/bulk_memory.h"

#include <windows.h>

namespace vedurix {

// Large pages on Windows need the "Lock pages in memory" right, which a
// user's account does not have; plain committed pages it is.
bool largePagesAvailable() { return false; }

void *allocateBulkMemory(std::size_t size) {
    return VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void freeBulkMemory(void *block, std::size_t) {
    if (block)
        VirtualFree(block, 0, MEM_RELEASE);
}

void adviseLargePages(void *, std::size_t) {}

} // namespace vedurix
