#pragma once

// Standard C++ only: the Windows backend builds and is tested without Qt.

#include <filesystem>
#include <optional>
#include <string>

namespace vedurix {

// The "ProductVersion" text of the version resource of the executable at `executable`; none when it has none.
// Windows reads the resource itself. Other systems keep no such resource: the
// running executable answers with the version it was built as, any other
// file with none.
std::optional<std::string> productVersion(const std::filesystem::path &executable);

} // namespace vedurix
