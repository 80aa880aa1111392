#pragma once

#include <cstddef>
#include <vector>

namespace vedurix {

// Memory that lives exactly as long as one parsed document: handed out in
// order from big blocks of bulk memory and given back all at once when the
// arena goes. Nothing is freed one by one. Not thread-safe.
class ParseArena {
public:
    static constexpr std::size_t alignment = 16;

    // The first block holds about expectedSize bytes, so a document whose
    // size is known up front usually takes one block.
    explicit ParseArena(std::size_t expectedSize = 0);
    ~ParseArena();
    ParseArena(const ParseArena &) = delete;
    ParseArena &operator=(const ParseArena &) = delete;

    // Aligned to `alignment`; nullptr when the system has no memory left.
    void *allocate(std::size_t size);
    // Bytes taken from the system so far.
    std::size_t reservedBytes() const { return reserved_; }
    // True when memory lies in one of this arena's blocks.
    bool contains(const void *memory) const;

private:
    struct Block {
        void *start;
        std::size_t size;
    };

    std::vector<Block> blocks_;
    char *next_ = nullptr;
    std::size_t left_ = 0;
    std::size_t reserved_ = 0;
    std::size_t nextBlockSize_;
};

} // namespace vedurix
