#include "common/date_time_text.h"

#include <QtGlobal>

#include <array>
#include <cstdlib>
#include <type_traits>

namespace vedurix {
namespace {
void appendNumber(QString &out, int value, int width) {
    char digits[16];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = char('0' + value % 10);
        value /= 10;
    }
    out.append(QLatin1String(digits, width));
}

QString dateAndTime(const QDateTime &value) {
    const QDate date = value.date();
    const QTime time = value.time();
    QString out;
    out.reserve(32);
    appendNumber(out, std::abs(date.year()), 4);
    out.append(QLatin1Char('-'));
    appendNumber(out, date.month(), 2);
    out.append(QLatin1Char('-'));
    appendNumber(out, date.day(), 2);
    out.append(QLatin1Char('T'));
    appendNumber(out, time.hour(), 2);
    out.append(QLatin1Char(':'));
    appendNumber(out, time.minute(), 2);
    out.append(QLatin1Char(':'));
    appendNumber(out, time.second(), 2);
    out.append(QLatin1Char('.'));
    appendNumber(out, time.msec(), 3);
    return out;
}

class Reader {
public:
    explicit Reader(QStringView text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    QChar peek() const { return atEnd() ? QChar() : text_[pos_]; }
    bool take(QChar c) {
        if (peek() != c)
            return false;
        ++pos_;
        return true;
    }
    bool number(int digits, int &out) {
        out = 0;
        for (int i = 0; i < digits; ++i) {
            const QChar c = peek();
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            out = out * 10 + (c.unicode() - '0');
            ++pos_;
        }
        return true;
    }
    void skipBlanks() {
        while (!atEnd() && peek().isSpace())
            ++pos_;
    }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};
// Asking the system for the local offset costs microseconds a call (a zone
// lookup each time), which adds up over a list of 100,000 rows. Offsets only
// change on quarter-hour boundaries, so remember them per quarter hour, in a
// small table per thread (no lock on the database thread's hot path).
//
// The table must stay trivially destructible: MinGW's runtime corrupts the
// heap when a thread it did not start (Qt's pool threads are such) ends with
// a thread-local object that has a destructor.
struct OffsetSlot {
    qint64 bucket;
    int offset;
    bool filled;
};
int localOffsetAt(qint64 msecsSinceEpoch) {
    constexpr qint64 quarterHour = 15 * 60 * 1000;
    const qint64 bucket = msecsSinceEpoch >= 0 ? msecsSinceEpoch / quarterHour : -((-msecsSinceEpoch) / quarterHour) - 1;
    // A year of quarter hours is 35,040; rows cluster in a few days at a time.
    thread_local std::array<OffsetSlot, 1024> offsets{};
    static_assert(std::is_trivially_destructible_v<decltype(offsets)>);
    OffsetSlot &slot = offsets[quint64(bucket) % offsets.size()];
    if (slot.filled && slot.bucket == bucket)
        return slot.offset;
    const int offset = QDateTime::fromMSecsSinceEpoch(bucket * quarterHour, Qt::LocalTime).offsetFromUtc();
    slot = OffsetSlot{bucket, offset, true};
    return offset;
}
} // namespace

QString encodeDateTime(const QDateTime &value) {
    QString out = dateAndTime(value);
    if (value.timeSpec() == Qt::UTC) {
        out.append(QLatin1Char('Z'));
        return out;
    }
    const int offset = value.offsetFromUtc();
    out.append(QLatin1Char(' '));
    out.append(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'));
    const int minutes = std::abs(offset) / 60;
    appendNumber(out, minutes / 60, 2);
    out.append(QLatin1Char(':'));
    appendNumber(out, minutes % 60, 2);
    return out;
}

QString encodeLocalDateTimeWithoutOffset(const QDateTime &value) {
    return dateAndTime(value.toLocalTime());
}

std::optional<QDateTime> decodeDateTime(QStringView text) {
    Reader in(text.trimmed());
    int year, month, day, hour, minute, second = 0, msec = 0;
    if (!in.number(4, year) || !in.take(QLatin1Char('-')) || !in.number(2, month) || !in.take(QLatin1Char('-')) ||
        !in.number(2, day))
        return std::nullopt;
    if (!in.take(QLatin1Char('T')) && !in.take(QLatin1Char(' ')))
        return std::nullopt;
    if (!in.number(2, hour) || !in.take(QLatin1Char(':')) || !in.number(2, minute))
        return std::nullopt;
    if (in.take(QLatin1Char(':'))) {
        if (!in.number(2, second))
            return std::nullopt;
        if (in.take(QLatin1Char('.'))) {
            int digits = 0, digit = 0;
            while (in.number(1, digit)) {
                if (digits < 3)
                    msec = msec * 10 + digit;
                ++digits;
            }
            if (digits == 0)
                return std::nullopt;
            for (; digits < 3; ++digits)
                msec *= 10;
        }
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;

    in.skipBlanks();
    if (in.atEnd())
        return QDateTime(date, time, Qt::UTC);
    if (in.take(QLatin1Char('Z')) || in.take(QLatin1Char('z')))
        return in.atEnd() ? std::optional(QDateTime(date, time, Qt::UTC)) : std::nullopt;
    int sign = 0;
    if (in.take(QLatin1Char('+')))
        sign = 1;
    else if (in.take(QLatin1Char('-')))
        sign = -1;
    else
        return std::nullopt;
    int offsetHours, offsetMinutes = 0;
    if (!in.number(2, offsetHours))
        return std::nullopt;
    if (in.take(QLatin1Char(':')) ? !in.number(2, offsetMinutes) : (!in.atEnd() && !in.number(2, offsetMinutes)))
        return std::nullopt;
    if (!in.atEnd() || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    const int offsetSeconds = sign * (offsetHours * 3600 + offsetMinutes * 60);
    // The instant, seen on the local clock: held with the local offset of that
    // moment, which is what a conversion to local time would give.
    const qint64 instant = QDateTime(date, time, Qt::OffsetFromUTC, offsetSeconds).toMSecsSinceEpoch();
    return QDateTime::fromMSecsSinceEpoch(instant, Qt::OffsetFromUTC, localOffsetAt(instant));
}

} // namespace vedurix
