#include "build_number.h"

#include "build_settings.h"
#include "common/filesystem_path.h"
#include "platform/product_version.h"

#include <QCoreApplication>

#include <filesystem>

namespace vedurix {

std::optional<BuildNumber> parseBuildNumber(const QString &text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // toLongLong alone would accept blanks around the digits and is the check
    // for digits and range at once.
    for (qsizetype i = 0; i < trimmed.size(); ++i) {
        const QChar c = trimmed[i];
        const bool sign = i == 0 && (c == QLatin1Char('+') || c == QLatin1Char('-'));
        if (!sign && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return std::nullopt;
    }
    bool ok = false;
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return BuildNumber(value);
}

std::optional<BuildNumber> buildNumberFrom(const QString &overrideText,
                                           const std::optional<std::string> &productVersion) {
    if (auto overridden = parseBuildNumber(overrideText))
        return overridden;
    if (!productVersion)
        return std::nullopt;
    const QStringList pieces = QString::fromStdString(*productVersion).split(QLatin1Char('+'));
    return parseBuildNumber(pieces.size() > 1 ? pieces[1] : QString());
}

QCoro::Task<std::optional<BuildNumber>> currentBuildNumber() {
    try {
        std::optional<std::string> version;
        const QString program = QCoreApplication::applicationFilePath();
        if (!program.isEmpty())
            version = productVersion(filesystemPath(program));
        co_return buildNumberFrom(QString::fromUtf8(build::buildNumberOverride), version);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace vedurix
