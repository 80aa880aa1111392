#pragma once

// Standard C++ only: the Windows backend builds and is tested without Qt.

#include <filesystem>
#include <optional>

namespace vedurix {

// The current user's Documents folder as the system names it; none when the
// system cannot tell. The folder may not exist yet.
std::optional<std::filesystem::path> documentsFolder();

} // namespace vedurix
