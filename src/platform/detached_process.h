#pragma once

// Standard C++ only: the Windows backend builds and is tested without Qt.

#include <filesystem>
#include <string>
#include <vector>

namespace vedurix {

// Starts program with these arguments as a process of its own that outlives
// this one: no shell, the current working folder, not waited for. False when
// it could not be started.
bool startDetached(const std::filesystem::path &program, const std::vector<std::string> &arguments);

} // namespace vedurix
