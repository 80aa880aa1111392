/*
 * Checks bytes one sequence at a time. needed_ counts the continuation bytes still due, and low_
 * and high_ bound the next one; as members they carry an open sequence over to the next call of
 * add.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace vedurix {

// ASCII, nearly all of a harvester file, is skipped eight bytes at a time.
bool Utf8Check::add(const unsigned char *p, std::size_t size) {
    std::size_t i = 0;
    while (i < size) {
        if (needed_ == 0) {
            if (i + 8 <= size) {
                std::uint64_t word;
                std::memcpy(&word, p + i, 8);
                if ((word & 0x8080808080808080ULL) == 0) {
                    i += 8;
                    continue;
                }
            }
            const unsigned lead = p[i++];
            if (lead < 0x80)
                continue;
            // The range of a plain continuation byte. Some leads narrow it for the first one only:
            // E0 80 fails because 80 is below A0, while E0 A0 80 passes.
            low_ = 0x80;
            high_ = 0xBF;
            // C0 and C1 could only start overlong forms, and 80 to BF cannot start a sequence, so
            // both fall through to the refusal.
            if (lead >= 0xC2 && lead <= 0xDF) {
                needed_ = 1;
            } else if (lead >= 0xE0 && lead <= 0xEF) {
                needed_ = 2;
                if (lead == 0xE0)
                    low_ = 0xA0; // overlong
                else if (lead == 0xED)
                    high_ = 0x9F; // surrogates
            } else if (lead >= 0xF0 && lead <= 0xF4) {
                needed_ = 3;
                if (lead == 0xF0)
                    low_ = 0x90; // overlong
                else if (lead == 0xF4)
                    high_ = 0x8F; // above U+10FFFF
            } else {
                return false;
            }
        } else {
            const unsigned next = p[i++];
            if (next < low_ || next > high_)
                return false;
            low_ = 0x80;
            high_ = 0xBF;
            --needed_;
        }
    }
    return true;
}

bool isStrictUtf8(std::string_view bytes) {
    Utf8Check check;
    // add accepts E2 82 as a possible beginning; complete then refuses it for the missing third
    // byte.
    return check.add(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()) && check.complete();
}

} // namespace vedurix
