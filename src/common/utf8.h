#pragma once

#include <cstddef>
#include <string_view>

namespace vedurix {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing past
// U+10FFFF, no sequence cut off at the end. Without Qt, so that the platform
// layer holds a secret to the same rule as the map's reading holds a file.
// Fed in pieces, as a file is inflated: a sequence may span two pieces.
class Utf8Check {
public:
    // False as soon as the bytes so far cannot be UTF-8.
    bool add(const unsigned char *bytes, std::size_t size);
    // No sequence left open by the last piece.
    bool complete() const { return needed_ == 0; }

private:
    int needed_ = 0;
    unsigned low_ = 0x80;
    unsigned high_ = 0xBF;
};

bool isStrictUtf8(std::string_view bytes);

} // namespace vedurix
