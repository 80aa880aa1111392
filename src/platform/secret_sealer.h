#pragma once

// Standard C++ only: the Windows backend builds and is tested without Qt.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vedurix {

// Seals a secret so that only the user who sealed it can open it again, as a
// text that fits a text column or a text file: the marker "dpapi:" and the
// standard Base64 form of the sealed bytes. The marker is the same on every
// platform, because stored settings and session files rely on it.
class SecretSealer {
public:
    static constexpr std::string_view marker = "dpapi:";

    virtual ~SecretSealer() = default;

    // The sealed text of a secret's UTF-8 bytes, or none when the platform
    // refused to seal.
    std::optional<std::string> seal(std::string_view secret) const;

    // A text without the marker (compared case-sensitively) is taken to be in
    // the clear and comes back unchanged. A marked text gives the opened UTF-8
    // secret, or none when it cannot be opened: bad Base64, bytes the platform
    // will not open (another user, key or entropy, damaged data), or an opened
    // secret that is not valid UTF-8. Failures of the platform itself, such as
    // a library that cannot be loaded, are thrown.
    std::optional<std::string> open(std::string_view stored) const;

protected:
    // Seal and open raw bytes; none when the platform refuses.
    virtual std::optional<std::string> protect(std::string_view data) const = 0;
    virtual std::optional<std::string> unprotect(std::string_view sealed) const = 0;
};

// This platform's sealer for the current user, with the given entropy
// (the build setting VEDURIX_SECRET_ENTROPY).
std::unique_ptr<SecretSealer> createUserSecretSealer(std::string entropy);

} // namespace vedurix
