#include "pages/widgets/progress_spinner.h"

#include <QPainter>

#include <algorithm>

namespace vedurix {

ProgressSpinner::ProgressSpinner(QWidget *parent, Clock &clock) : QWidget(parent), clock_(clock) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ProgressSpinner::showEvent(QShowEvent *) {
    // Turns only while it can be seen.
    ticks_ = clock_.periodic(std::chrono::milliseconds(16), [this] {
        angle_ = (angle_ + 6) % 360;
        update();
    });
}

void ProgressSpinner::hideEvent(QHideEvent *) { ticks_.cancel(); }

void ProgressSpinner::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height()) - 8;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    QPen pen(palette().color(QPalette::Highlight), 4, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise.
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

} // namespace vedurix
