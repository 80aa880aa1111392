#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace vedurix {

// The window's few icons, drawn from paths on a 24 by 24 grid so they stay
// sharp at every size and take the colour they are given.
enum class IconShape {
    deleteBin,
    settings,
    person,
    personOff,
    cloudDone,
    cloudOff,
    error,
    chevronRight,
    chevronDown,
    moreVertical,
};

QPainterPath iconPath(IconShape shape);
// Fills the shape scaled into rect.
void paintIcon(QPainter &painter, IconShape shape, const QRectF &rect, const QColor &color);
// The shape as an icon in color; greyed out when disabled.
QIcon makeIcon(IconShape shape, const QColor &color);

} // namespace vedurix
