#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace vedurix {

// ASCII, nearly all of a harvester file, is skipped eight bytes at a time.
bool isStrictUtf8(std::string_view bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    const auto continuation = [&](std::size_t at) { return at < size && (p[at] & 0xC0) == 0x80; };
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned secondLow = 0x80, secondHigh = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                secondLow = 0xA0; // overlong
            else if (lead == 0xED)
                secondHigh = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                secondLow = 0x90; // overlong
            else if (lead == 0xF4)
                secondHigh = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (i + 1 >= size || p[i + 1] < secondLow || p[i + 1] > secondHigh)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (!continuation(i + k))
                return false;
        i += length;
    }
    return true;
}

} // namespace vedurix
