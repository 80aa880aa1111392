#pragma once

#include "database/local/dao/synced_file_dto.h"
#include "features/hpr/infrastructure/parsing/hpr_parsed.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace vedurix {

// A position in degrees, WGS 84; south and west are negative.
struct MapPoint {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const MapPoint &) const = default;
};

// The smallest box that holds a set of points; no margin.
struct GeoBounds {
    MapPoint southWest;
    MapPoint northEast;
    bool operator==(const GeoBounds &) const = default;
};

// An sRGB colour with its opacity: map data is drawn by the window, but made
// without it.
struct MapColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0xFF;
    bool operator==(const MapColor &) const = default;
};

// One line through points, in logical pixels.
struct MapPolyline {
    QList<MapPoint> points;
    double strokeWidth = 0;
    MapColor color;
    Qt::PenCapStyle cap = Qt::RoundCap;
    Qt::PenJoinStyle join = Qt::RoundJoin;
    double borderStrokeWidth = 0;
    bool operator==(const MapPolyline &) const = default;
};

struct MapPolylineLayer {
    QList<MapPolyline> polylines;
    bool operator==(const MapPolylineLayer &) const = default;
};

// A filled circle whose radius is in logical pixels, so it keeps its size on
// screen at every zoom.
struct MapCircleMarker {
    MapPoint point;
    double radius = 0;
    MapColor color;
    double borderStrokeWidth = 0;
    bool operator==(const MapCircleMarker &) const = default;
};

struct MapCircleLayer {
    QList<MapCircleMarker> circles;
    bool operator==(const MapCircleLayer &) const = default;
};

// An overlay of the map, drawn in list order.
using MapLayer = std::variant<MapPolylineLayer, MapCircleLayer>;

// What the map of one stored file shows.
struct HprMapData {
    HprDateTime hprCreationDate;
    QString hprObjectName;
    QString hprObjectUserId;
    // Many control systems do not write one.
    std::optional<QString> hprContractNumber;
    HprDateTime hprStartDate;
    std::optional<HprDateTime> hprEndDate;
    std::int64_t hprFirstStemNumber = 0;
    std::int64_t hprLastStemNumber = 0;
    std::int64_t hprStemCount = 0;
    GeoBounds bounds;
    // The machine's path, then a dot at each of its positions.
    QList<MapLayer> children;

    bool operator==(const HprMapData &) const = default;
};

// The colours and sizes of the overlays.
struct HprMapStyle {
    static constexpr double pathWidth = 2;
    static constexpr double dotRadius = 2;
    static constexpr MapColor pathColor() { return {0x9E, 0x9E, 0x9E}; }
    static constexpr MapColor dotColor() { return {0x1B, 0x5E, 0x20}; }
};

struct HprMapInitial {
    bool operator==(const HprMapInitial &) const = default;
};

struct HprMapLoading {
    SyncedFileDto file;
    bool operator==(const HprMapLoading &) const = default;
};

struct HprMapLoaded {
    SyncedFileDto file;
    HprMapData hpr;
    bool operator==(const HprMapLoaded &) const = default;
};

struct HprMapError {
    QString message;
    // The facts of a file that was read but has no coordinates to draw.
    std::optional<HprMapData> facts;
    bool operator==(const HprMapError &) const = default;
};

using HprMapState = std::variant<HprMapInitial, HprMapLoading, HprMapLoaded, HprMapError>;

} // namespace vedurix
