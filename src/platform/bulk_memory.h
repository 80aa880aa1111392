#pragma once

// Standard C++ only: the Windows backend builds without Qt.

#include <cstddef>

namespace vedurix {

// Memory for large, short-lived working data, such as the nodes of a parsed
// harvest file, taken straight from the system in big blocks. Where the
// system offers large pages for such blocks they are asked for: a 50 MB
// document then costs a few dozen page faults instead of tens of thousands,
// which on some machines is most of the time spent reading it. Without large
// pages, fresh blocks cost more than the general allocator's reused memory,
// so callers ask largePagesAvailable first.

// True when blocks from allocateBulkMemory get large pages.
bool largePagesAvailable();

// A zero-filled block of the given size, aligned to at least 4096 bytes, or
// nullptr when the system has none left.
void *allocateBulkMemory(std::size_t size);
// Gives back a block from allocateBulkMemory; size is the size asked for.
void freeBulkMemory(void *block, std::size_t size);

// Asks for large pages under the part of an existing buffer that is not yet
// written (memory from the general-purpose allocator); a hint, never an error.
void adviseLargePages(void *start, std::size_t size);

} // namespace vedurix
