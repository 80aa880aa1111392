#include "common/base64.h"

#include <cstdint>

namespace vedurix {
namespace {
constexpr std::string_view standardDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view urlDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

int sextet(char c, Base64Alphabet alphabet) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    const bool url = alphabet == Base64Alphabet::url;
    if (c == (url ? '-' : '+'))
        return 62;
    if (c == (url ? '_' : '/'))
        return 63;
    return -1;
}
} // namespace

std::string base64Encode(std::string_view bytes, Base64Alphabet alphabet) {
    const std::string_view digits = alphabet == Base64Alphabet::url ? urlDigits : standardDigits;
    const bool pad = alphabet == Base64Alphabet::standard;
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                                    std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 |
                                    std::uint32_t(std::uint8_t(bytes[i + 2]));
        out += digits[group >> 18 & 63];
        out += digits[group >> 12 & 63];
        out += digits[group >> 6 & 63];
        out += digits[group & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t group = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2)
            group |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += digits[group >> 18 & 63];
        out += digits[group >> 12 & 63];
        if (rest == 2)
            out += digits[group >> 6 & 63];
        if (pad)
            out.append(3 - rest, '=');
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text, Base64Alphabet alphabet) {
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    const std::string_view digits = text.substr(0, text.size() - padding);
    if (alphabet == Base64Alphabet::standard) {
        if (text.size() % 4 != 0)
            return std::nullopt;
    } else if (padding != 0 || digits.size() % 4 == 1) {
        return std::nullopt;
    }
    if (padding != 0 && text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(digits.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int held = 0;
    for (const char c : digits) {
        const int value = sextet(c, alphabet);
        if (value < 0)
            return std::nullopt;
        group = group << 6 | std::uint32_t(value);
        if (++held == 4) {
            out += char(group >> 16 & 0xFF);
            out += char(group >> 8 & 0xFF);
            out += char(group & 0xFF);
            group = 0;
            held = 0;
        }
    }
    // A short last group: two digits give one byte, three give two, and the
    // bits below them must be zero (else two texts would give the same bytes).
    if (held == 2) {
        if (group & 0x0F)
            return std::nullopt;
        out += char(group >> 4 & 0xFF);
    } else if (held == 3) {
        if (group & 0x03)
            return std::nullopt;
        out += char(group >> 10 & 0xFF);
        out += char(group >> 2 & 0xFF);
    }
    return out;
}

} // namespace vedurix
