#pragma once

#include "platform/secret_sealer.h"

#include <QString>

#include <array>
#include <mutex>

namespace vedurix {

// Seals secrets with AES-256-GCM under a random key of the user's own: the
// file "secret.key" (mode 0600) in a key folder of mode 0700, both created on
// first use. The entropy text is the associated data, so a value sealed under
// another key or entropy does not open. Sealed bytes: a 12-byte nonce, the
// ciphertext and the 16-byte tag.
class PosixSecretProtection final : public SecretSealer {
public:
    static constexpr int keySize = 32;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;

    PosixSecretProtection(QString keyFolder, std::string entropy);

    // The key folder in the user's application-data folder.
    static QString defaultKeyFolder();
    QString keyFile() const;

protected:
    std::optional<std::string> protect(std::string_view data) const override;
    std::optional<std::string> unprotect(std::string_view sealed) const override;

private:
    using Key = std::array<unsigned char, keySize>;
    // The key, read once and then kept; created first when create is set and
    // there is none. None when it is missing or cannot be used.
    std::optional<Key> key(bool create) const;
    std::optional<Key> readKey() const;
    std::optional<Key> createKey() const;

    QString keyFolder_;
    std::string entropy_;
    mutable std::mutex mutex_;
    mutable std::optional<Key> key_;
};

} // namespace vedurix
