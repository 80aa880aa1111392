#pragma once

// Standard C++ only: the Windows backend builds and is tested without Qt.

#include <filesystem>
#include <string>
#include <vector>

namespace vedurix {

// Starts `program` with `arguments` as a detached process, no shell; false when it could not be started.
// The new process outlives this one, shares no console or session with it,
// inherits no handles, and each argument reaches it exactly as given (UTF-8).
bool startDetached(const std::filesystem::path &program, const std::vector<std::string> &arguments);

} // namespace vedurix
