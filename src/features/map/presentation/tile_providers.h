#pragma once

#include <QByteArray>
#include <QHashFunctions>
#include <QString>

#include <chrono>
#include <functional>

namespace vedurix {

// One square of the tile pyramid: zoom z has 2^z by 2^z tiles, x from the
// west, y from the north.
struct TileId {
    int zoom = 0;
    int x = 0;
    int y = 0;
    bool operator==(const TileId &) const = default;
};

inline size_t qHash(const TileId &tile, size_t seed = 0) noexcept {
    return qHashMulti(seed, tile.zoom, tile.x, tile.y);
}

// An imagery layer: where each tile comes from and how tiles are shown.
struct MapTileLayer {
    std::function<QString(const TileId &)> urlForTile;
    int tileSize = 256;
    int minZoom = 0;
    // Tiles exist up to this zoom; closer in, its tiles are scaled up.
    int maxNativeZoom = 19;
    std::chrono::milliseconds fadeInDuration{100};
    QByteArray userAgent;
};

// The User-Agent of every tile request: the map component and the program.
QByteArray mapUserAgent();

// The shortest decimal text that reads back as the same double, in plain
// (not exponent) form, a whole number with a trailing ".0": 0.0, 0.5,
// -20037508.342789244.
QString shortestDecimalText(double value);

// The GetMap request of one tile from a WMS 1.1.1 service whose base URL ends
// in "?" and may hold the subdomain placeholder "{s}".
QString wmsTileUrl(const QString &baseUrl, const TileId &tile);

// The satellite imagery under the stem map, from the build's WMS service
// unless another base URL is given.
MapTileLayer wmsMapTileLayer();
MapTileLayer wmsMapTileLayer(QString baseUrl);

} // namespace vedurix
