#pragma once

#include "build_number.h"

#include <QJsonArray>
#include <QJsonValue>

#include <optional>

namespace vedurix {

struct HttpResponse;

// The JSON list of rows of a REST answer; throws BackendFormatError otherwise.
QJsonArray restRows(const HttpResponse &response);

// A JSON number truncated toward zero; none for anything else, and for a
// number no build number can be.
std::optional<BuildNumber> truncatedBuildNumber(const QJsonValue &value);

} // namespace vedurix
