#pragma once

#include "platform/secret_sealer.h"

#include <QString>

#include <string>

#ifndef _WIN32
#include "platform/posix/posix_secret_protection.h"
#else
#include "platform/win32/windows_secret_protection.h"
#endif

namespace vedurix::test {

#ifndef _WIN32
// The platform's own sealer, one user per key folder.
using TestSecretSealer = PosixSecretProtection;
#else
// The user's Windows data protection, with the key folder folded into the
// entropy so that another folder stands for another user, as on Linux: what
// one seals, the other cannot open. Windows cannot be made to refuse a seal,
// so a folder that cannot exist (one under a file) stands for a platform
// that refuses, which is when the Linux sealer refuses too.
class TestSecretSealer final : public SecretSealer {
public:
    TestSecretSealer(QString keyFolder, std::string entropy);

protected:
    std::optional<std::string> protect(std::string_view data) const override;
    std::optional<std::string> unprotect(std::string_view sealed) const override;

private:
    QString keyFolder_;
    WindowsSecretProtection sealer_;
};
#endif

} // namespace vedurix::test
