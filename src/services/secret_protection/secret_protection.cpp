#include "services/secret_protection/secret_protection.h"

#include "build_settings.h"
#include "platform/secret_sealer.h"

#include <string>

namespace vedurix {

static_assert(std::char_traits<char>::length(build::secretEntropy) == 16,
              "VEDURIX_SECRET_ENTROPY must be 16 characters");

const SecretProtection &SecretProtection::shared() {
    static const std::unique_ptr<SecretSealer> sealer = createUserSecretSealer(build::secretEntropy);
    static const SealerSecretProtection protection(*sealer);
    return protection;
}

QString SealerSecretProtection::seal(const QString &text) const {
    const QByteArray utf8 = text.toUtf8();
    const auto sealed = sealer_.seal(std::string_view(utf8.constData(), size_t(utf8.size())));
    if (!sealed)
        throw SecretProtectionError(QStringLiteral("Windows data protection refused to seal"));
    return QString::fromLatin1(sealed->data(), qsizetype(sealed->size()));
}

std::optional<QString> SealerSecretProtection::open(const QString &text) const {
    // Handed back as it is, not through UTF-8, so even text that does not
    // survive that round trip comes back unchanged.
    if (!text.startsWith(marker))
        return text;
    const QByteArray stored = text.toUtf8();
    const auto opened = sealer_.open(std::string_view(stored.constData(), size_t(stored.size())));
    if (!opened)
        return std::nullopt;
    return QString::fromUtf8(opened->data(), qsizetype(opened->size()));
}

} // namespace vedurix
