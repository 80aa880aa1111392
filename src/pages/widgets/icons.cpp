#include "pages/widgets/icons.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>


namespace vedurix {
namespace {
QPainterPath circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath rect(qreal left, qreal top, qreal right, qreal bottom, qreal radius = 0) {
    QPainterPath path;
    path.addRoundedRect(QRectF(QPointF(left, top), QPointF(right, bottom)), radius, radius);
    return path;
}

QPainterPath stroke(std::initializer_list<QPointF> points, qreal width) {
    QPainterPath line;
    bool first = true;
    for (const QPointF &point : points) {
        if (first)
            line.moveTo(point);
        else
            line.lineTo(point);
        first = false;
    }
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    return stroker.createStroke(line);
}

QPainterPath cloud() {
    return rect(2.5, 11, 21.5, 19.5, 4.25).united(circle({10, 10.5}, 5.5)).united(circle({16, 12.5}, 4)).simplified();
}

QPainterPath person() { return circle({12, 7.5}, 4).united(rect(4, 14, 20, 20.5, 4)).simplified(); }

// The shape with a slash through it, cleared on either side of the slash.
QPainterPath crossedOut(const QPainterPath &shape) {
    const QPainterPath gap = stroke({{2, 2}, {22, 22}}, 4.5);
    return shape.subtracted(gap).united(stroke({{3, 3}, {21, 21}}, 1.8)).simplified();
}

QPainterPath gear() {
    QPainterPath teeth;
    for (int k = 0; k < 8; ++k) {
        QTransform turn;
        turn.translate(12, 12);
        turn.rotate(k * 45.0);
        teeth = teeth.united(turn.map(rect(-1.8, -10, 1.8, -6, 0.6)));
    }
    return teeth.united(circle({12, 12}, 7.2)).subtracted(circle({12, 12}, 3.2)).simplified();
}

class PathIconEngine : public QIconEngine {
public:
    PathIconEngine(IconShape shape, QColor color) : shape_(shape), color_(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = color_;
        if (mode == QIcon::Disabled)
            color.setAlphaF(0.38f);
        paintIcon(*painter, shape_, rect, color);
    }
    QIconEngine *clone() const override { return new PathIconEngine(shape_, color_); }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(), size * scale), mode, state);
        }
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

private:
    IconShape shape_;
    QColor color_;
};
} // namespace

QPainterPath iconPath(IconShape shape) {
    switch (shape) {
    case IconShape::deleteBin:
        return rect(5, 4.5, 19, 6.5, 0.5)
            .united(rect(9, 2.5, 15, 5, 0.8))
            .united(rect(6.2, 8, 17.8, 21, 1.8).subtracted(rect(9.2, 10.5, 10.8, 18.5)).subtracted(rect(13.2, 10.5, 14.8, 18.5)))
            .simplified();
    case IconShape::settings:
        return gear();
    case IconShape::person:
        return person();
    case IconShape::personOff:
        return crossedOut(person());
    case IconShape::cloudDone:
        return cloud().subtracted(stroke({{8.3, 14.6}, {10.8, 17}, {15.6, 12.2}}, 1.9)).simplified();
    case IconShape::cloudOff:
        return crossedOut(cloud());
    case IconShape::error:
        return circle({12, 12}, 10).subtracted(rect(10.9, 6, 13.1, 13.8, 1)).subtracted(circle({12, 16.9}, 1.25)).simplified();
    case IconShape::chevronRight:
        return stroke({{9.5, 6.5}, {15, 12}, {9.5, 17.5}}, 2.2);
    case IconShape::chevronDown:
        return stroke({{6.5, 9.5}, {12, 15}, {17.5, 9.5}}, 2.2);
    case IconShape::moreVertical:
        return circle({12, 5.5}, 2).united(circle({12, 12}, 2)).united(circle({12, 18.5}, 2));
    }
    return {};
}

void paintIcon(QPainter &painter, IconShape shape, const QRectF &rect, const QColor &color) {
    const qreal side = std::min(rect.width(), rect.height());
    QTransform place;
    place.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    place.scale(side / 24.0, side / 24.0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(place.map(iconPath(shape)));
    painter.restore();
}

QIcon makeIcon(IconShape shape, const QColor &color) { return QIcon(new PathIconEngine(shape, color)); }

} // namespace vedurix
