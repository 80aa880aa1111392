#include "platform/product_version.h"

#include "build_settings.h"

#include <system_error>

namespace vedurix {

std::optional<std::string> productVersion(const std::filesystem::path &executable) {
    std::error_code error;
    const std::filesystem::path running = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::nullopt;
    if (!std::filesystem::equivalent(executable, running, error) || error)
        return std::nullopt;
    return std::string(build::version);
}

} // namespace vedurix
