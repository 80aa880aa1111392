#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <string>

namespace vedurix {

// Builds are compared by this number alone.
using BuildNumber = qint64;

// The text, trimmed, read as a decimal integer with an optional sign; none for
// empty text or anything that is not such an integer.
std::optional<BuildNumber> parseBuildNumber(const QString &text);

// The build number of the running program: the build-time override when it
// holds a number, else the part after "+" of the executable's product version
// ("0.0.0+26101101"). None when neither gives one. Never throws.
QCoro::Task<std::optional<BuildNumber>> currentBuildNumber();

// The rule of currentBuildNumber on given inputs.
std::optional<BuildNumber> buildNumberFrom(const QString &overrideText,
                                           const std::optional<std::string> &productVersion);

} // namespace vedurix
