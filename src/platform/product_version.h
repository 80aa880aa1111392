#pragma once

// Standard C++ only: the Windows backend builds and is tested without Qt.

#include <filesystem>
#include <optional>
#include <string>

namespace vedurix {

// The "ProductVersion" text of the executable's version resource; none when it
// has none or it cannot be read.
std::optional<std::string> productVersion(const std::filesystem::path &executable);

} // namespace vedurix
