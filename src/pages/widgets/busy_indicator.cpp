#include "pages/widgets/busy_indicator.h"

#include "pages/widgets/app_theme.h"

#include <QPainter>

#include <cmath>

namespace vedurix {

BusyIndicator::BusyIndicator(int diameter, QWidget *parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    tick_.setInterval(16);
    connect(&tick_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    spin_.start();
}

void BusyIndicator::paintArc(QPainter &painter, const QRectF &rect, qint64 elapsedMs, const QColor &color) {
    const qreal width = std::max<qreal>(2.0, rect.width() / 10.0);
    const QRectF ring = rect.adjusted(width / 2, width / 2, -width / 2, -width / 2);
    // One turn every 1.2 s while the arc grows and shrinks between 30 and 270 degrees.
    const qreal turn = std::fmod(elapsedMs / 1200.0, 1.0) * 360.0;
    const qreal span = 150.0 + 120.0 * std::sin(elapsedMs / 1333.0 * 2 * M_PI);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(ring, int(-turn * 16), int(span * 16));
    painter.restore();
}

void BusyIndicator::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintArc(painter, QRectF(rect()), spin_.elapsed(), theme::primary());
}

void BusyIndicator::showEvent(QShowEvent *event) {
    tick_.start();
    QWidget::showEvent(event);
}

void BusyIndicator::hideEvent(QHideEvent *event) {
    tick_.stop();
    QWidget::hideEvent(event);
}

} // namespace vedurix
