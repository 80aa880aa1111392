#pragma once

#include "i18n/strings.h"

namespace vedurix {

// The English texts. A key missing here falls back to the Swedish table.
class TranslationsEn {
public:
    static std::span<const TranslationEntry> entries();
    // The English text of a full key, or none when this table lacks it.
    static std::optional<QString> lookup(QStringView fullKey);
    static QString forwardFailed(const QString &error);
};

} // namespace vedurix
