#pragma once

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string_view>
#include <utility>

namespace vedurix {

// A date-time as a harvester writes it: either a UTC instant (the text had "Z"
// or an offset, which is applied) or a wall-clock time without a zone. Held to
// the microsecond, because the files carry up to seven fractional digits and
// QDateTime keeps only milliseconds. Years 0001 and 1601 occur in real files
// as "never modified" markers, so the range is not limited to QDateTime's
// comfortable one.
class HprDateTime {
public:
    HprDateTime() = default;
    // Microseconds since 1970-01-01T00:00:00 of the proleptic Gregorian
    // calendar, counted in UTC or in the wall clock, as isUtc says.
    HprDateTime(std::int64_t microsecondsSinceEpoch, bool isUtc)
        : microseconds_(microsecondsSinceEpoch), utc_(isUtc) {}

    // Reads the ISO 8601 forms harvesters write; nullopt for anything else.
    static std::optional<HprDateTime> fromIsoText(std::string_view text);
    static HprDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                           int microsecond = 0);
    static HprDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                             int microsecond = 0);

    std::int64_t microsecondsSinceEpoch() const { return microseconds_; }
    bool isUtc() const { return utc_; }

    // "2021-02-11T05:27:00.192227Z" for UTC, the same without "Z" for a local
    // time; the fraction only when there is one.
    QString toIsoText() const;
    // To the millisecond, in Qt::UTC or Qt::LocalTime. Year 0 of the ISO
    // calendar is Qt's year -1.
    QDateTime toQDateTime() const;

    bool operator==(const HprDateTime &) const = default;
    // For test failure messages.
    friend void PrintTo(const HprDateTime &value, std::ostream *out) { *out << value.toIsoText().toStdString(); }

private:
    std::int64_t microseconds_ = 0;
    bool utc_ = true;
};

// A list inside a record: fixed once built, and shared by the copies of its
// record, so copying a document of fifty thousand stems costs nothing. The
// count and the items sit in one allocation: a large file has a few lists
// per stem, and each allocation more is a cost paid per stem.
template <class T>
class HprList {
public:
    HprList() = default;
    HprList(std::initializer_list<T> items)
        : HprList(build(items.size(), [&items](std::size_t i) { return items.begin()[i]; })) {}

    // A list of count items, item i made by make(i), in order.
    template <class Make>
    static HprList build(std::size_t count, Make make) {
        HprList list;
        if (count == 0)
            return list;
        if (count > (std::numeric_limits<std::size_t>::max() - itemsOffset) / sizeof(T))
            throw std::bad_alloc();
        const std::size_t bytes = itemsOffset + count * sizeof(T);
        list.block_ = static_cast<Block *>(::operator new(bytes));
        new (list.block_) Block{};
        // Counted as they are made, so a throwing make leaves a list the
        // destructor ends cleanly.
        for (std::size_t i = 0; i < count; ++i) {
            new (list.items() + i) T(make(i));
            ++list.block_->size;
        }
        return list;
    }

    HprList(const HprList &other) noexcept : block_(other.block_) {
        if (block_)
            block_->references.fetch_add(1, std::memory_order_relaxed);
    }
    HprList(HprList &&other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    HprList &operator=(HprList other) noexcept {
        std::swap(block_, other.block_);
        return *this;
    }
    ~HprList() {
        if (!block_ || block_->references.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        std::destroy_n(items(), block_->size);
        block_->~Block();
        ::operator delete(block_);
    }

    std::size_t size() const { return block_ ? block_->size : 0; }
    bool empty() const { return size() == 0; }
    const T &operator[](std::size_t index) const { return items()[index]; }
    const T *begin() const { return block_ ? items() : nullptr; }
    const T *end() const { return block_ ? items() + block_->size : nullptr; }
    const T &front() const { return items()[0]; }
    const T &back() const { return items()[block_->size - 1]; }

    bool operator==(const HprList &other) const {
        return size() == other.size() && std::equal(begin(), end(), other.begin());
    }

private:
    struct Block {
        std::atomic<std::size_t> references{1};
        std::size_t size = 0;
    };
    static constexpr std::size_t itemsOffset = (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

    T *items() const { return std::launder(reinterpret_cast<T *>(reinterpret_cast<char *>(block_) + itemsOffset)); }

    Block *block_ = nullptr;
};

// The records below are the document as read. Their fields are const: a
// record is complete once built. Each has a text form for diagnostics.

struct HarvestedProductionHeader {
    const std::optional<QString> senderApplication;
    const HprDateTime creationDate;
    const HprDateTime modificationDate;
    const QString applicationVersionCreated;
    const QString applicationVersionModified;
    const std::int64_t countryCode = 0;

    bool operator==(const HarvestedProductionHeader &) const = default;
    QString toString() const;
};

struct ObjectDefinition {
    const std::int64_t objectKey = 0;
    const QString objectUserID;
    const QString objectName;
    // Older control systems leave it out.
    const std::optional<HprDateTime> objectModificationDate;
    // Common control systems leave it out.
    const std::optional<QString> contractNumber;
    const HprDateTime startDate;
    const std::optional<HprDateTime> endDate;

    bool operator==(const ObjectDefinition &) const = default;
    QString toString() const;
};

struct SpeciesGroupDefinition {
    const std::int64_t speciesGroupKey = 0;
    const HprDateTime speciesGroupModificationDate;
    const QString speciesGroupUserId;
    const QString speciesGroupName;

    bool operator==(const SpeciesGroupDefinition &) const = default;
    QString toString() const;
};

struct ClassifiedProductDefinition {
    const std::int64_t speciesGroupKey = 0;
    const QString productName;
    const HprDateTime modificationDate;
    const QString productUserId;

    bool operator==(const ClassifiedProductDefinition &) const = default;
    QString toString() const;
};

struct UnclassifiedProductDefinition {
    const QString productName;

    bool operator==(const UnclassifiedProductDefinition &) const = default;
    QString toString() const;
};

struct ProductDefinition {
    const std::int64_t productKey = 0;
    const std::optional<ClassifiedProductDefinition> classifiedProductDefinition;

    bool operator==(const ProductDefinition &) const = default;
    QString toString() const;
};

struct StemCoordinates {
    const QString receiverPosition;
    // Unsigned as written; the hemisphere is in the category.
    const double latitude = 0;
    const QString latitudeCategory;
    const double longitude = 0;
    const QString longitudeCategory;
    const std::int64_t altitude = 0;

    bool operator==(const StemCoordinates &) const = default;
    QString toString() const;
};

struct LogDiameter {
    const QString logDiameterCategory;
    const std::int64_t logDiameter = 0;

    bool operator==(const LogDiameter &) const = default;
    QString toString() const;
};

struct LogMeasurement {
    const QString logMeasurementCategory;
    const HprList<LogDiameter> logDiameters;
    const std::int64_t logLength = 0;

    bool operator==(const LogMeasurement &) const = default;
    QString toString() const;
};

struct Log {
    const std::int64_t logKey = 0;
    const std::int64_t productKey = 0;
    const LogMeasurement logMeasurement;

    bool operator==(const Log &) const = default;
    QString toString() const;
};

struct SingleTreeProcessedStem {
    const std::int64_t dbh = 0;
    const HprList<Log> logs;

    bool operator==(const SingleTreeProcessedStem &) const = default;
    QString toString() const;
};

struct Stem {
    const std::int64_t stemKey = 0;
    const std::int64_t objectKey = 0;
    const std::int64_t speciesGroupKey = 0;
    const std::optional<HprDateTime> harvestDate;
    const std::int64_t stemNumber = 0;
    const QString processingCategory;
    const HprList<StemCoordinates> stemCoordinates;
    const std::optional<SingleTreeProcessedStem> singleTreeProcessedStem;

    bool operator==(const Stem &) const = default;
    QString toString() const;
};

struct Machine {
    const QString machineCategory;
    const QString machineKey;
    const QString machineUserID;
    // Not read: no user of the model needs them.
    const std::optional<QString> machineOwnerID;
    const QString machineApplicationVersion;
    const QString machineBaseManufacturer;
    const QString machineBaseModel;
    const std::optional<std::int64_t> baseModelYear;
    const std::optional<QString> machineHeadManufacturer;
    const std::optional<QString> machineHeadModel;
    const HprList<SpeciesGroupDefinition> speciesGroupDefinitions;
    const HprList<ProductDefinition> productDefinitions;
    const ObjectDefinition objectDefinition;
    const HprList<Stem> stems;

    bool operator==(const Machine &) const = default;
    QString toString() const;
};

struct HarvestedProduction {
    const QString areaUnit;
    const QString diameterUnit;
    const QString lengthUnit;
    const QString volumeUnit;
    const QString weightUnit;
    const QString version;
    const QString messageType;
    // Older files leave it out.
    const std::optional<HprDateTime> versionDate;
    const HarvestedProductionHeader harvestedProductionHeader;
    const Machine machine;

    bool operator==(const HarvestedProduction &) const = default;
    QString toString() const;
};

} // namespace vedurix
