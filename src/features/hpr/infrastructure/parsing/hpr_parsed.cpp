/*
 * Converts date-times between ISO text, calendar fields and a single microsecond count, and
 * renders the parsed records as nested text. Going in, the text is read character by character,
 * range-checked and turned into a day number plus the time of day; going out, the count is split
 * back into a calendar date and the rest of the day. The record texts are built by recursion: a
 * record hands its fields to a small builder, which picks a rendering by type, and a nested record
 * or list calls back into the same renderings. Nothing here keeps state between calls.
 */
#include "features/hpr/infrastructure/parsing/hpr_parsed.h"

#include <QDate>
#include <QTime>

#include <charconv>

namespace vedurix {
namespace {
constexpr std::int64_t microsPerSecond = 1'000'000;
constexpr std::int64_t microsPerDay = 86'400 * microsPerSecond;

// Days between 1970-01-01 and the given proleptic Gregorian date; year 0 is
// the year before year 1.
constexpr std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day falls at the very end. 1970-01-01 becomes year 1969, month 10, day of year 306, and
    // comes out as day 0.
    year -= month <= 2;
    // Eras are blocks of 400 years, 146097 days each. Division truncates toward zero, so negative
    // years are shifted by 399 first to round down: year -1 gives era -1 and year 399 of it, which
    // keeps the unsigned value below from 0 to 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = unsigned(year - era * 400);
    // (153 * m + 2) / 5 gives the days before month m counted from March: 0, 31, 61, 92 and so on,
    // without a table.
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of daysFromCivil, through the same eras and March-based years. Both must use the
// same day shift, or a date would not survive the way there and back.
constexpr CivilDate civilFromDays(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = unsigned(days - era * 146097);
    // Dividing by 365 alone would run ahead because of the leap days, so those passed so far are
    // taken out first. Day 1460 is the last of a four-year cycle: 1460 / 365 would say year 4, but
    // (1460 - 1) / 365 gives 3.
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    // January and February were counted in the March-based year before, so they get their calendar
    // year back here.
    return {std::int64_t(yearOfEra) + era * 400 + (month <= 2), month, day};
}

constexpr bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be from 1 to 12, since it indexes the table directly.
constexpr int daysInMonth(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : days[month - 1];
}

// Checks no ranges: fromIsoText does so before it calls this, while utc and local pass their
// arguments on as given. The time parts are simply added up, so hour 24 lands on midnight of the
// next day.
std::int64_t wallClockMicros(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    const std::int64_t days = daysFromCivil(year, unsigned(month), unsigned(day));
    return days * microsPerDay + ((hour * 60 + minute) * 60 + second) * microsPerSecond + microsecond;
}

// A cursor over text it does not own, so the text must outlive it. take moves on only when the
// character matches, which lets a caller try optional separators one after another.
class IsoReader {
public:
    explicit IsoReader(std::string_view text) : text_(text) {}
    bool atEnd() const { return pos_ == text_.size(); }
    bool take(char c) {
        if (atEnd() || text_[pos_] != c)
            return false;
        ++pos_;
        return true;
    }
    bool nextIsDigit() const { return !atEnd() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
    // Reads exactly count digits. On failure the digits before the wrong character are already
    // consumed and out holds a partial number, so the caller has to give up rather than try
    // another form.
    bool digits(int count, int &out) {
        out = 0;
        for (int i = 0; i < count; ++i) {
            if (!nextIsDigit())
                return false;
            out = out * 10 + (text_[pos_++] - '0');
        }
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

QString twoDigits(unsigned value) { return QString::number(value).rightJustified(2, QLatin1Char('0')); }

QString show(const QString &value) { return value; }
QString show(std::int64_t value) { return QString::number(value); }
// std::to_chars gives the shortest text that reads back as the same double, whatever the locale.
// It writes no terminating zero, so the length comes from the returned pointer.
QString show(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}
QString show(const HprDateTime &value) { return value.toIsoText(); }
// The trailing return type limits this overload to types that have toString, so other types drop
// out of the overload choice instead of failing to compile inside the body.
template <class Record>
auto show(const Record &record) -> decltype(record.toString()) {
    return record.toString();
}
// The overloads for plain values must stay above this template: a call on std::int64_t or double
// finds only what is declared before it, as built-in types bring no lookup by argument. An absent
// value prints as null, a present empty string as nothing.
template <class T>
QString show(const std::optional<T> &value) {
    return value ? show(*value) : QStringLiteral("null");
}
template <class T>
QString show(const HprList<T> &values) {
    QString out = QStringLiteral("[");
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += QStringLiteral(", ");
        out += show(values[i]);
    }
    return out + QLatin1Char(']');
}

// Builds "Name(field: value, field: value)".
class TextForm {
public:
    explicit TextForm(const char *className) : text_(QString::fromLatin1(className) + QLatin1Char('(')) {}
    template <class T>
    TextForm &field(const char *name, const T &value) {
        if (!first_)
            text_ += QStringLiteral(", ");
        first_ = false;
        text_ += QString::fromLatin1(name) + QStringLiteral(": ") + show(value);
        return *this;
    }
    // Adds the closing bracket to a copy, so the builder itself stays open.
    QString done() { return text_ + QLatin1Char(')'); }

private:
    QString text_;
    bool first_ = true;
};
} // namespace

// Each part is read in order and the first mismatch ends the reading with nullopt. Text left over
// after a complete form is refused as well.
std::optional<HprDateTime> HprDateTime::fromIsoText(std::string_view text) {
    IsoReader in(text);
    int year = 0, month = 0, day = 0;
    if (!in.digits(4, year))
        return std::nullopt;
    // The first separator decides for the whole date: 2021-02-11 and 20210211 pass, 2021-0211 does
    // not.
    const bool hyphens = in.take('-');
    if (!in.digits(2, month) || (hyphens && !in.take('-')) || !in.digits(2, day))
        return std::nullopt;
    // The month is tested before the day because daysInMonth may only be called with a valid
    // month.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    // A date alone means midnight of the wall clock, not of UTC.
    if (in.atEnd())
        return HprDateTime(wallClockMicros(year, month, day, 0, 0, 0, 0), false);

    int hour = 0, minute = 0, second = 0, microsecond = 0;
    if (!(in.take('T') || in.take(' ')) || !in.digits(2, hour))
        return std::nullopt;
    // Returns 1 when a part was read, 0 when there is none and -1 when it is malformed. A colon
    // commits to two digits; without one, a digit starts the part and anything else is left for
    // the zone.
    const auto timePart = [&in](int &out) {
        if (in.take(':'))
            return in.digits(2, out) ? 1 : -1;
        return in.nextIsDigit() ? (in.digits(2, out) ? 1 : -1) : 0;
    };
    int read = timePart(minute);
    if (read < 0)
        return std::nullopt;
    if (read > 0) {
        read = timePart(second);
        if (read < 0)
            return std::nullopt;
        if (read > 0 && (in.take('.') || in.take(','))) {
            if (!in.nextIsDigit())
                return std::nullopt;
            // Microseconds are kept; further digits are dropped, not rounded.
            int place = 100000;
            // place falls from 100000 to 1 over six digits and is 0 from the seventh on, so longer
            // fractions are consumed without effect: .1922279 gives 192227.
            while (in.nextIsDigit()) {
                int digit = 0;
                in.digits(1, digit);
                microsecond += digit * place;
                place /= 10;
            }
        }
    }
    // Two digits can hold up to 99, so the ranges are checked here. A leap second written as 60 is
    // refused.
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t wallClock = wallClockMicros(year, month, day, hour, minute, second, microsecond);
    if (in.atEnd())
        return HprDateTime(wallClock, false);
    if (in.take('Z'))
        return in.atEnd() ? std::optional(HprDateTime(wallClock, true)) : std::nullopt;

    int sign = 0;
    if (in.take('+'))
        sign = 1;
    else if (in.take('-'))
        sign = -1;
    int offsetHours = 0, offsetMinutes = 0;
    // Whatever follows the time must be Z or a signed offset, so any other character ends here
    // with sign still 0.
    if (sign == 0 || !in.digits(2, offsetHours))
        return std::nullopt;
    if (in.take(':') && !in.digits(2, offsetMinutes))
        return std::nullopt;
    if (!in.atEnd() || offsetHours > 23 || offsetMinutes > 59)
        return std::nullopt;
    // The sign covers hours and minutes together. Local time is ahead of UTC by the offset, so it
    // is subtracted: 05:27+02:00 becomes 03:27 UTC. The offset itself is not kept, so equal
    // instants written with different offsets compare equal.
    const std::int64_t offset = sign * (offsetHours * 60 + offsetMinutes) * 60 * microsPerSecond;
    return HprDateTime(wallClock - offset, true);
}

HprDateTime HprDateTime::utc(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return HprDateTime(wallClockMicros(year, month, day, hour, minute, second, microsecond), true);
}

HprDateTime HprDateTime::local(int year, int month, int day, int hour, int minute, int second, int microsecond) {
    return HprDateTime(wallClockMicros(year, month, day, hour, minute, second, microsecond), false);
}

namespace {
struct Split {
    CivilDate date;
    std::int64_t microsOfDay;
};
// Rounds the day down, so that the time of day is never negative. For -1 the plain division gives
// day 0 and rest -1; the correction makes it day -1 and 86399999999, the last microsecond of
// 1969-12-31.
Split split(std::int64_t micros) {
    std::int64_t days = micros / microsPerDay;
    std::int64_t rest = micros % microsPerDay;
    if (rest < 0) {
        rest += microsPerDay;
        --days;
    }
    return {civilFromDays(days), rest};
}
} // namespace

// For years 0 to 9999 fromIsoText reads this text back to an equal value, UTC flag included.
QString HprDateTime::toIsoText() const {
    const auto [date, microsOfDay] = split(microseconds_);
    const std::int64_t seconds = microsOfDay / microsPerSecond;
    const std::int64_t fraction = microsOfDay % microsPerSecond;
    QString out = (date.year < 0 ? QStringLiteral("-") : QString()) +
                  QString::number(std::abs(date.year)).rightJustified(4, QLatin1Char('0')) + QLatin1Char('-') +
                  twoDigits(date.month) + QLatin1Char('-') + twoDigits(date.day) + QLatin1Char('T') +
                  twoDigits(unsigned(seconds / 3600)) + QLatin1Char(':') + twoDigits(unsigned(seconds / 60 % 60)) +
                  QLatin1Char(':') + twoDigits(unsigned(seconds % 60));
    // Padded on the left because the number counts microseconds: 5 must become .000005, not .5.
    if (fraction != 0)
        out += QLatin1Char('.') + QString::number(fraction).rightJustified(6, QLatin1Char('0'));
    if (utc_)
        out += QLatin1Char('Z');
    return out;
}

QDateTime HprDateTime::toQDateTime() const {
    const auto [date, microsOfDay] = split(microseconds_);
    // Qt has no year 0, so year 0 and those before it move down by one.
    const int year = int(date.year <= 0 ? date.year - 1 : date.year);
    // The time of day is never negative, so this drops the extra microseconds toward the earlier
    // millisecond, before 1970 too.
    const int milliseconds = int(microsOfDay / 1000);
    return QDateTime(QDate(year, int(date.month), int(date.day)), QTime::fromMSecsSinceStartOfDay(milliseconds),
                     utc_ ? Qt::UTC : Qt::LocalTime);
}

// The fields are listed by hand here and in the functions below, while the records' comparison is
// defaulted. A field added to a record takes part in equality at once, but shows in the text only
// when it is added here.
QString HarvestedProductionHeader::toString() const {
    return TextForm("HarvestedProductionHeader")
        .field("senderApplication", senderApplication)
        .field("creationDate", creationDate)
        .field("modificationDate", modificationDate)
        .field("applicationVersionCreated", applicationVersionCreated)
        .field("applicationVersionModified", applicationVersionModified)
        .field("countryCode", countryCode)
        .done();
}

QString ObjectDefinition::toString() const {
    return TextForm("ObjectDefinition")
        .field("objectKey", objectKey)
        .field("objectUserID", objectUserID)
        .field("objectName", objectName)
        .field("objectModificationDate", objectModificationDate)
        .field("contractNumber", contractNumber)
        .field("startDate", startDate)
        .field("endDate", endDate)
        .done();
}

QString SpeciesGroupDefinition::toString() const {
    return TextForm("SpeciesGroupDefinition")
        .field("speciesGroupKey", speciesGroupKey)
        .field("speciesGroupModificationDate", speciesGroupModificationDate)
        .field("speciesGroupUserId", speciesGroupUserId)
        .field("speciesGroupName", speciesGroupName)
        .done();
}

QString ClassifiedProductDefinition::toString() const {
    return TextForm("ClassifiedProductDefinition")
        .field("speciesGroupKey", speciesGroupKey)
        .field("productName", productName)
        .field("modificationDate", modificationDate)
        .field("productUserId", productUserId)
        .done();
}

QString UnclassifiedProductDefinition::toString() const {
    return TextForm("UnclassifiedProductDefinition").field("productName", productName).done();
}

// The nested definition prints in its own form, or as null when the product has none.
QString ProductDefinition::toString() const {
    return TextForm("ProductDefinition")
        .field("productKey", productKey)
        .field("classifiedProductDefinition", classifiedProductDefinition)
        .done();
}

QString StemCoordinates::toString() const {
    return TextForm("StemCoordinates")
        .field("receiverPosition", receiverPosition)
        .field("latitude", latitude)
        .field("latitudeCategory", latitudeCategory)
        .field("longitude", longitude)
        .field("longitudeCategory", longitudeCategory)
        .field("altitude", altitude)
        .done();
}

QString LogDiameter::toString() const {
    return TextForm("LogDiameter")
        .field("logDiameterCategory", logDiameterCategory)
        .field("logDiameter", logDiameter)
        .done();
}

QString LogMeasurement::toString() const {
    return TextForm("LogMeasurement")
        .field("logMeasurementCategory", logMeasurementCategory)
        .field("logDiameters", logDiameters)
        .field("logLength", logLength)
        .done();
}

QString Log::toString() const {
    return TextForm("Log")
        .field("logKey", logKey)
        .field("productKey", productKey)
        .field("logMeasurement", logMeasurement)
        .done();
}

QString SingleTreeProcessedStem::toString() const {
    return TextForm("SingleTreeProcessedStem").field("dbh", dbh).field("logs", logs).done();
}

QString Stem::toString() const {
    return TextForm("Stem")
        .field("stemKey", stemKey)
        .field("objectKey", objectKey)
        .field("speciesGroupKey", speciesGroupKey)
        .field("harvestDate", harvestDate)
        .field("stemNumber", stemNumber)
        .field("processingCategory", processingCategory)
        .field("stemCoordinates", stemCoordinates)
        .field("singleTreeProcessedStem", singleTreeProcessedStem)
        .done();
}

// Prints every stem with its logs, so the text grows with the whole document.
QString Machine::toString() const {
    return TextForm("Machine")
        .field("machineCategory", machineCategory)
        .field("machineKey", machineKey)
        .field("machineUserID", machineUserID)
        .field("machineOwnerID", machineOwnerID)
        .field("machineApplicationVersion", machineApplicationVersion)
        .field("machineBaseManufacturer", machineBaseManufacturer)
        .field("machineBaseModel", machineBaseModel)
        .field("baseModelYear", baseModelYear)
        .field("machineHeadManufacturer", machineHeadManufacturer)
        .field("machineHeadModel", machineHeadModel)
        .field("speciesGroupDefinitions", speciesGroupDefinitions)
        .field("productDefinitions", productDefinitions)
        .field("objectDefinition", objectDefinition)
        .field("stems", stems)
        .done();
}

QString HarvestedProduction::toString() const {
    return TextForm("HarvestedProduction")
        .field("areaUnit", areaUnit)
        .field("diameterUnit", diameterUnit)
        .field("lengthUnit", lengthUnit)
        .field("volumeUnit", volumeUnit)
        .field("weightUnit", weightUnit)
        .field("version", version)
        .field("messageType", messageType)
        .field("versionDate", versionDate)
        .field("harvestedProductionHeader", harvestedProductionHeader)
        .field("machine", machine)
        .done();
}

} // namespace vedurix
