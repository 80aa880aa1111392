#pragma once

#include "common/errors.h"

#include <QString>

#include <optional>

namespace vedurix {

class SecretSealer;

// Raised when the platform refuses to seal a secret; the caller then stores nothing.
class SecretProtectionError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// Keeps secrets that rest on disk (the stored password, the backend session)
// out of the clear. A sealed value is a text: "dpapi:" and Base64.
class SecretProtection {
public:
    static constexpr QLatin1StringView marker{"dpapi:"};

    virtual ~SecretProtection() = default;

    // Throws SecretProtectionError ("Windows data protection refused to seal").
    virtual QString seal(const QString &text) const = 0;
    // A text without the marker (case-sensitive) comes back unchanged; a marked
    // one gives the opened secret, or none when it cannot be opened.
    virtual std::optional<QString> open(const QString &text) const = 0;

    // The platform's protection for the current user, with the build's entropy.
    // One instance, shared by every user, for the life of the process.
    static const SecretProtection &shared();
};

// Secret protection over a platform sealer, which works on UTF-8 bytes.
class SealerSecretProtection final : public SecretProtection {
public:
    explicit SealerSecretProtection(const SecretSealer &sealer) : sealer_(sealer) {}

    QString seal(const QString &text) const override;
    std::optional<QString> open(const QString &text) const override;

private:
    const SecretSealer &sealer_;
};

} // namespace vedurix
