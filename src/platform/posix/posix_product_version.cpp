#include "platform/product_version.h"

#include "build_settings.h"

#include <system_error>

namespace vedurix {

// Executables carry no version resource here; the running program knows the
// version it was built with, and nothing can be said about any other file.
std::optional<std::string> productVersion(const std::filesystem::path &executable) {
    std::error_code error;
    if (!std::filesystem::equivalent(executable, "/proc/self/exe", error) || error)
        return std::nullopt;
    return std::string(build::version);
}

} // namespace vedurix
