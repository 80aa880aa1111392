#pragma once

// Win32 only, no Qt: cross-built with MinGW and tested under Wine.

#include "platform/secret_sealer.h"

#include <string>

namespace vedurix {

// Seals secrets with the Windows data protection API for the current Windows
// user: CryptProtectData and CryptUnprotectData with CRYPTPROTECT_UI_FORBIDDEN
// (never a dialog, never the machine-wide flag) and the entropy as optional
// entropy. crypt32.dll and kernel32.dll are loaded at first use and kept for
// the life of the process; a library or function that cannot be found is
// thrown as std::runtime_error.
class WindowsSecretProtection final : public SecretSealer {
public:
    explicit WindowsSecretProtection(std::string entropy);

protected:
    std::optional<std::string> protect(std::string_view data) const override;
    std::optional<std::string> unprotect(std::string_view sealed) const override;

private:
    std::string purpose_;
};

} // namespace vedurix
