#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace vedurix::development {

// A made-up imagery tile for the development backend, so that a map opened on
// a computer without the real service still shows ground under the path: a
// mosaic of forest greens with lighter clearings, laid out in map metres so
// that neighbouring tiles and zoom levels line up. Not satellite imagery.
//
// bbox is the request's "minx,miny,maxx,maxy" in EPSG:3857 metres; the PNG is
// width by height pixels. None when the box or the size make no tile.
std::optional<QByteArray> developmentImageryTile(const QString &bbox, int width, int height);

} // namespace vedurix::development
