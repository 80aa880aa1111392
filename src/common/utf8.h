#pragma once

#include <string_view>

namespace vedurix {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF, no
// cut sequence at the end. Without Qt, so that the platform layer uses the
// same rule as the map's reading.
bool isStrictUtf8(std::string_view bytes);

} // namespace vedurix
