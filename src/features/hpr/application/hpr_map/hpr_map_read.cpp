#include "features/hpr/application/hpr_map/hpr_map_read.h"

#include "common/console.h"
#include "common/errors.h"
#include "features/hpr/infrastructure/parsing/hpr_xml_parser.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace vedurix {
namespace {
class HprReadError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

const QString baseMachinePosition = QStringLiteral("Base machine position");
const QString north = QStringLiteral("North");
const QString east = QStringLiteral("East");

HprMapData buildMapData(const HprXmlParser &parser, const HarvestedProduction &production) {
    QList<MapPoint> points;
    for (const Stem &stem : production.machine.stems) {
        for (const StemCoordinates &position : stem.stemCoordinates) {
            if (position.receiverPosition != baseMachinePosition)
                continue;
            points.append({position.latitudeCategory == north ? position.latitude : -position.latitude,
                           position.longitudeCategory == east ? position.longitude : -position.longitude});
        }
    }
    // The caller's order of questions: sorted stems make the first and last
    // stem numbers the smallest and largest.
    const std::int64_t firstStemNumber = parser.getFirstStemNumber();
    const std::int64_t lastStemNumber = parser.getLastStemNumber();
    const ObjectDefinition object = parser.getObjectDefinition();
    const HprDateTime creationDate = parser.getCreationDate();
    const std::int64_t stemCount = parser.getStemCount();

    HprMapData data{
        .hprCreationDate = creationDate,
        .hprObjectName = object.objectName,
        .hprObjectUserId = object.objectUserID,
        .hprContractNumber = object.contractNumber,
        .hprStartDate = object.startDate,
        .hprEndDate = object.endDate,
        .hprFirstStemNumber = firstStemNumber,
        .hprLastStemNumber = lastStemNumber,
        .hprStemCount = stemCount,
        .bounds = {},
        .children = {},
    };
    if (points.isEmpty())
        return data;

    GeoBounds bounds{points.front(), points.front()};
    QList<MapCircleMarker> dots;
    dots.reserve(points.size());
    for (const MapPoint &point : points) {
        bounds.southWest.latitude = std::min(bounds.southWest.latitude, point.latitude);
        bounds.southWest.longitude = std::min(bounds.southWest.longitude, point.longitude);
        bounds.northEast.latitude = std::max(bounds.northEast.latitude, point.latitude);
        bounds.northEast.longitude = std::max(bounds.northEast.longitude, point.longitude);
        dots.append({.point = point,
                     .radius = HprMapStyle::dotRadius,
                     .color = HprMapStyle::dotColor(),
                     .borderStrokeWidth = 0});
    }
    data.bounds = bounds;
    data.children = {
        MapPolylineLayer{{MapPolyline{.points = points,
                                      .strokeWidth = HprMapStyle::pathWidth,
                                      .color = HprMapStyle::pathColor(),
                                      .cap = Qt::RoundCap,
                                      .join = Qt::RoundJoin,
                                      .borderStrokeWidth = 0}}},
        MapCircleLayer{dots},
    };
    return data;
}

} // namespace

// ASCII, nearly all of a harvester file, is skipped eight bytes at a time.
bool isStrictUtf8(const QByteArray &bytes) {
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const std::size_t size = std::size_t(bytes.size());
    std::size_t i = 0;
    const auto continuation = [&](std::size_t at) { return at < size && (p[at] & 0xC0) == 0x80; };
    while (i < size) {
        if (i + 8 <= size) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned lead = p[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned secondLow = 0x80, secondHigh = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                secondLow = 0xA0; // overlong
            else if (lead == 0xED)
                secondHigh = 0x9F; // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                secondLow = 0x90; // overlong
            else if (lead == 0xF4)
                secondHigh = 0x8F; // above U+10FFFF
        } else {
            return false;
        }
        if (i + 1 >= size || p[i + 1] < secondLow || p[i + 1] > secondHigh)
            return false;
        for (std::size_t k = 2; k < length; ++k)
            if (!continuation(i + k))
                return false;
        i += length;
    }
    return true;
}

HprMapReadResult readHprMap(const SyncedFileDto &file) {
    try {
        if (!file.fileGzipBytes)
            throw HprReadError(QStringLiteral("The stored bytes of %1 were cleared").arg(file.fileName));
        QByteArray text = ZipService::decompress(*file.fileGzipBytes, file.fileOriginalSize);
        if (!isStrictUtf8(text))
            throw HprReadError(QStringLiteral("%1 is not valid UTF-8").arg(file.fileName));
        HprXmlParser parser(std::move(text));
        parser.sortStems();
        HprMapData data = buildMapData(parser, parser.parseHpr());
        if (data.children.isEmpty())
            return {std::nullopt, hprNoCoordinatesMessage, std::move(data)};
        return {std::move(data), std::nullopt};
    } catch (...) {
        printLine(errorText(std::current_exception()));
        return {std::nullopt, hprLoadFailedMessage};
    }
}

} // namespace vedurix
