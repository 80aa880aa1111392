#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vedurix {

// Base64 of RFC 4648, without Qt so that the platform layer's Win32 side can
// use it too. The standard alphabet pads with "="; the URL alphabet (a JSON
// web token's) leaves the padding out.
enum class Base64Alphabet { standard, url };

std::string base64Encode(std::string_view bytes, Base64Alphabet alphabet = Base64Alphabet::standard);

// Strict, because every text decoded here is an outside input: none unless
// the text is whole groups of four of the alphabet's characters (the URL
// alphabet may leave its last group short instead of padded), padding only at
// the end, no white space, and no unused bits set in the last character.
std::optional<std::string> base64Decode(std::string_view text, Base64Alphabet alphabet = Base64Alphabet::standard);

} // namespace vedurix
