/*
 * Turns a stored file's gzip bytes into the data its map draws, or into the message shown instead.
 * Both readHprMap overloads hand a reading step to mapOf, which runs it, builds path, dots and
 * bounds from the facts it returns, and turns an exception into a printed line and the general
 * message. The recorded size of the original text picks the route: small texts are inflated whole,
 * while larger or negative sizes stream through HprMapStreamReader.
 */
#include "features/hpr/application/hpr_map/hpr_map_read.h"

#include "common/console.h"
#include "common/errors.h"
#include "features/hpr/infrastructure/parsing/hpr_map_stream.h"
#include "features/hpr/infrastructure/parsing/zip/zip_service.h"

#include <QBuffer>

#include <algorithm>
#include <vector>

namespace vedurix {
namespace {
class HprReadError : public VedurixError {
public:
    using VedurixError::VedurixError;
};

// Texts of this size are read as a whole document; larger ones stream.
bool readsWhole(qint64 originalSize) { return originalSize >= 0 && originalSize <= hprWholeDocumentLimit; }

HprMapFacts readFacts(QIODevice &gzip, qint64 originalSize) {
    // A sequential device cannot tell its full size beforehand, so it streams however small the
    // text is.
    if (readsWhole(originalSize) && !gzip.isSequential()) {
        // Compressed, a text of this size is smaller still: read whole and
        // inflated in one go, the text is written once, where it is parsed.
        const qint64 expected = gzip.size() - gzip.pos();
        const QByteArray stored = gzip.read(expected);
        // A failed read gives an empty array and a cut-off one a shorter array; either way the
        // mismatch stops here, before part of a file is inflated.
        if (stored.size() != expected)
            throw HprReadError(QStringLiteral("The stored bytes cannot be read: %1").arg(gzip.errorString()));
        return hprMapFactsOfDocument(ZipService::decompress(stored, qsizetype(originalSize)));
    }
    HprMapStreamReader reader;
    ZipService::decompress(gzip, originalSize, [&reader](const char *data, qsizetype size) { reader.add(data, size); });
    return reader.finish();
}

HprMapData buildMapData(HprMapFacts facts) {
    HprMapData data{
        .hprCreationDate = facts.creationDate,
        .hprObjectName = std::move(facts.objectName),
        .hprObjectUserId = std::move(facts.objectUserId),
        .hprContractNumber = std::move(facts.contractNumber),
        .hprStartDate = facts.startDate,
        .hprEndDate = facts.endDate,
        .hprFirstStemNumber = facts.firstStemNumber,
        .hprLastStemNumber = facts.lastStemNumber,
        .hprStemCount = facts.stemCount,
        .bounds = {},
        .children = {},
    };
    // Leaves before points.front(), which needs at least one point. The empty children tell mapOf
    // there is nothing to draw, while the other facts are kept.
    if (facts.positions.empty())
        return data;

    QList<MapPoint> points;
    points.reserve(qsizetype(facts.positions.size()));
    for (const HprMapPosition &position : facts.positions)
        points.append({position.latitude, position.longitude});
    // Swapping with an empty vector gives its memory back, which clear() need not do, so the
    // positions are not held twice while the dots are built.
    std::vector<HprMapPosition>().swap(facts.positions);
    // Starts at the first point, not at zero, which would stretch the box to 0, 0. Points (60, 15)
    // and (61, 14) give south-west (60, 14) and north-east (61, 15); a single point gives a box
    // without extent.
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

// The map of the facts read, or the message to show instead; every failure
// of the reading is printed.
template <class Read>
HprMapReadResult mapOf(const Read &read) {
    // The read runs inside the try, so a failure to open, inflate or parse ends as a result, like
    // one while building the map.
    try {
        HprMapData data = buildMapData(read());
        if (data.children.isEmpty())
            return {std::nullopt, hprNoCoordinatesMessage, std::move(data)};
        return {std::move(data), std::nullopt, std::nullopt};
    } catch (...) {
        printLine(errorText(std::current_exception()));
        return {std::nullopt, hprLoadFailedMessage, std::nullopt};
    }
}

} // namespace

HprMapReadResult readHprMap(QIODevice &gzip, const SyncedFileDto &file) {
    return mapOf([&gzip, &file] {
        if (!gzip.isOpen() && !gzip.open(QIODevice::ReadOnly))
            throw HprReadError(
                QStringLiteral("The stored bytes of %1 cannot be read: %2").arg(file.fileName, gzip.errorString()));
        return readFacts(gzip, file.fileOriginalSize);
    });
}

HprMapReadResult readHprMap(const SyncedFileDto &file) {
    // Checked first, since both routes below dereference the optional.
    if (!file.fileGzipBytes) {
        printLine(errorText(std::make_exception_ptr(
            HprReadError(QStringLiteral("The stored bytes of %1 were cleared").arg(file.fileName)))));
        return {std::nullopt, hprLoadFailedMessage, std::nullopt};
    }
    if (readsWhole(file.fileOriginalSize))
        return mapOf([&file] {
            return hprMapFactsOfDocument(ZipService::decompress(*file.fileGzipBytes, file.fileOriginalSize));
        });
    // Only sizes that readsWhole refused get here, so the other overload opens this buffer and
    // streams it.
    QBuffer gzip;
    gzip.setData(*file.fileGzipBytes);
    return readHprMap(gzip, file);
}

} // namespace vedurix
