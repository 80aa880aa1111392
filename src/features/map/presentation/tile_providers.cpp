/*
 * Describes the imagery layer under the map, whose tiles are GetMap requests to a WMS service. The
 * layer holds a function that calls wmsTileUrl() for a tile; that turns zoom, column and row into
 * a box in Web Mercator metres and appends it, as text from shortestDecimalText(), to a query
 * built once.
 */
#include "features/map/presentation/tile_providers.h"

#include "build_settings.h"

#include <QUrl>

#include <charconv>
#include <cmath>
#include <numbers>
#include <system_error>

namespace vedurix {
namespace {
constexpr int wmsTileSize = 256;
// Half the circumference of the spherical Web Mercator earth, in metres.
constexpr double mercatorHalfWorld = std::numbers::pi * 6378137.0;
constexpr char subdomains[] = "abcdefgh";

QString encoded(const char *value) { return QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(value))); }

// Everything of the request but the tile's box, the same for every tile.
QString fixedQuery() {
    // arg() applies to the last literal alone, so escapes such as "%2F" in the encoded parts are
    // not taken for place markers. It fills both %1 with 256. The box must follow directly, so
    // "bbox=" stays last.
    return QStringLiteral("&service=WMS&request=GetMap&layers=") + encoded("s2cloudless-2021_3857") +
           QStringLiteral("&styles=") + encoded("") + QStringLiteral("&format=") + encoded("image/png") +
           QStringLiteral("&srs=") + encoded("EPSG:3857") + QStringLiteral("&version=") + encoded("1.1.1") +
           QStringLiteral("&transparent=true&width=%1&height=%1&bbox=").arg(wmsTileSize);
}
} // namespace

QByteArray mapUserAgent() { return QByteArray("VedurixHprMap/1.0 (Vedurix Uploader ") + build::version + ")"; }

QString shortestDecimalText(double value) {
    char buffer[400];
    // Plain notation at its shortest round-trip length: tile boxes stay
    // within the Mercator square, so no exponent form is ever shorter to read.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // The fallback's 17 significant digits still read back as the same double, but may use an
    // exponent.
    if (error != std::errc())
        return QString::number(value, 'g', 17);
    // to_chars writes no terminating null, so the length comes from the end pointer.
    QString text = QString::fromLatin1(buffer, end - buffer);
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

QString wmsTileUrl(const QString &baseUrl, const TileId &tile) {
    static const QString query = fixedQuery();
    // At zoom 1 the span is about 20037508.34 m, so tile x 1, y 0 reaches from 0 to 20037508.34
    // both eastwards and northwards.
    const double span = 2 * mercatorHalfWorld / std::ldexp(1.0, tile.zoom);
    const double minX = tile.x * span - mercatorHalfWorld;
    // Rows count from the north while metres grow northwards, hence the subtraction.
    const double maxY = mercatorHalfWorld - tile.y * span;
    const double maxX = minX + span;
    const double minY = maxY - span;
    // Neighbouring tiles get different letters, and a tile gets the same one each time. Adding 8
    // keeps the index within 0 to 7 for a negative sum: -3 gives 5, the letter "f".
    const int letter = ((tile.x + tile.y) % 8 + 8) % 8;
    QString url = baseUrl;
    url.replace(QStringLiteral("{s}"), QString(QLatin1Char(subdomains[letter])));
    url += query;
    url += shortestDecimalText(minX) + QLatin1Char(',') + shortestDecimalText(minY) + QLatin1Char(',') +
           shortestDecimalText(maxX) + QLatin1Char(',') + shortestDecimalText(maxY);
    return url;
}

MapTileLayer wmsMapTileLayer() { return wmsMapTileLayer(QString::fromUtf8(build::wmsUrl)); }

MapTileLayer wmsMapTileLayer(QString baseUrl) {
    MapTileLayer layer;
    // The function owns its copy of the base URL, so the layer can outlive this call.
    layer.urlForTile = [baseUrl = std::move(baseUrl)](const TileId &tile) { return wmsTileUrl(baseUrl, tile); };
    layer.tileSize = wmsTileSize;
    layer.minZoom = 0;
    layer.maxNativeZoom = 19;
    layer.fadeInDuration = std::chrono::milliseconds(100);
    layer.userAgent = mapUserAgent();
    return layer;
}

} // namespace vedurix
