#include "development_imagery.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <cstdint>

namespace vedurix::development {
namespace {
// The same cell of the world always gets the same number.
std::uint32_t cellHash(std::int64_t x, std::int64_t y, std::uint32_t layer) {
    std::uint64_t h = std::uint64_t(x) * 0x9E3779B97F4A7C15ULL ^ std::uint64_t(y) * 0xC2B2AE3D27D4EB4FULL ^ layer;
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 29;
    return std::uint32_t(h);
}
} // namespace

std::optional<QByteArray> developmentImageryTile(const QString &bbox, int width, int height) {
    const QStringList parts = bbox.split(QLatin1Char(','));
    if (parts.size() != 4 || width < 1 || height < 1 || width > 1024 || height > 1024)
        return std::nullopt;
    double box[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        box[i] = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(box[i]))
            return std::nullopt;
    }
    const double spanX = box[2] - box[0];
    const double spanY = box[3] - box[1];
    if (!(spanX > 0) || !(spanY > 0))
        return std::nullopt;

    // Cells of a power-of-two size in metres, about 8 pixels wide at this
    // zoom, so a tile's cells sit on the same grid as its neighbours'.
    const double cell = std::exp2(std::round(std::log2(spanX / width * 8)));
    const std::uint32_t level = std::uint32_t(std::lround(std::log2(cell)) + 64);
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    const auto firstX = std::int64_t(std::floor(box[0] / cell));
    const auto lastX = std::int64_t(std::floor(box[2] / cell));
    const auto firstY = std::int64_t(std::floor(box[1] / cell));
    const auto lastY = std::int64_t(std::floor(box[3] / cell));
    for (std::int64_t y = firstY; y <= lastY; ++y) {
        for (std::int64_t x = firstX; x <= lastX; ++x) {
            const std::uint32_t fine = cellHash(x, y, level);
            // Clearings come in patches eight cells wide.
            const bool clearing = cellHash(x >> 3, y >> 3, level + 128) % 7 == 0 && fine % 5 != 0;
            const int shade = int(fine % 28);
            const QColor colour = clearing ? QColor(118 + shade, 112 + shade, 72 + shade / 2)
                                           : QColor(28 + shade / 2, 58 + shade, 34 + shade / 2);
            // Map y grows northwards, image rows southwards.
            const double left = (double(x) * cell - box[0]) / spanX * width;
            const double right = (double(x + 1) * cell - box[0]) / spanX * width;
            const double top = (box[3] - double(y + 1) * cell) / spanY * height;
            const double bottom = (box[3] - double(y) * cell) / spanY * height;
            painter.fillRect(QRectF(QPointF(left, top), QPointF(right, bottom)), colour);
        }
    }
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

} // namespace vedurix::development
