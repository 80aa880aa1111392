#include "support/test_secret_sealer.h"

#ifdef _WIN32
#include "common/base64.h"

#include <QDir>

namespace vedurix::test {

TestSecretSealer::TestSecretSealer(QString keyFolder, std::string entropy)
    : keyFolder_(std::move(keyFolder)), sealer_(entropy + '|' + keyFolder_.toStdString()) {}

// Through the real sealer's public texts: its marker and Base64 are taken
// off and put back, so the bytes in between are exactly what Windows made.
std::optional<std::string> TestSecretSealer::protect(std::string_view data) const {
    if (!QDir().mkpath(keyFolder_))
        return std::nullopt;
    const std::optional<std::string> sealed = sealer_.seal(data);
    if (!sealed)
        return std::nullopt;
    return base64Decode(std::string_view(*sealed).substr(marker.size()));
}

std::optional<std::string> TestSecretSealer::unprotect(std::string_view sealed) const {
    return sealer_.open(std::string(marker) + base64Encode(sealed));
}

} // namespace vedurix::test
#endif
