#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace vedurix {

// The stored text of a date-time: ISO 8601 with a fraction of milliseconds, then
// " +hh:mm" (the offset from UTC) for a local time, or "Z" for a UTC time.
// For example 2024-05-01T10:15:00.000 +02:00. SQLite's JULIANDAY reads it.
QString encodeDateTime(const QDateTime &value);

// Reads encodeDateTime's text, and the forms around it: a text with an offset
// gives that instant on the local clock (held with the local offset of that
// moment, so it prints and compares as a local time), "Z" or no suffix gives a UTC time. Digits of
// the fraction past milliseconds are dropped. Absent when the text is no date-time.
std::optional<QDateTime> decodeDateTime(QStringView text);

// Local date and time without an offset, as the settings rows store it.
QString encodeLocalDateTimeWithoutOffset(const QDateTime &value);

} // namespace vedurix
