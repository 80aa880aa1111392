#include "platform/secret_sealer.h"

#include "common/base64.h"
#include "common/utf8.h"

namespace vedurix {

std::optional<std::string> SecretSealer::seal(std::string_view secret) const {
    auto sealed = protect(secret);
    if (!sealed)
        return std::nullopt;
    return std::string(marker) + base64Encode(*sealed);
}

std::optional<std::string> SecretSealer::open(std::string_view stored) const {
    if (stored.substr(0, marker.size()) != marker)
        return std::string(stored);
    const auto sealed = base64Decode(stored.substr(marker.size()));
    if (!sealed)
        return std::nullopt;
    auto opened = unprotect(*sealed);
    if (!opened || !isStrictUtf8(*opened))
        return std::nullopt;
    return opened;
}

} // namespace vedurix
