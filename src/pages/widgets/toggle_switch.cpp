#include "pages/widgets/toggle_switch.h"

#include "pages/widgets/app_theme.h"

#include <QPainter>

namespace vedurix {

ToggleSwitch::ToggleSwitch(bool on, QWidget *parent) : QAbstractButton(parent), on_(on) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("switch"));
    connect(this, &QAbstractButton::clicked, this, [this] { Q_EMIT toggleRequested(!on_); });
}

void ToggleSwitch::setOn(bool on) {
    if (on_ == on)
        return;
    on_ = on;
    update();
}

QSize ToggleSwitch::sizeHint() const { return QSize(46, 26); }

void ToggleSwitch::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(4, 6, -4, -6);
    const QColor trackColour = on_ ? theme::accent().darker(160) : QColor(0x5a, 0x5a, 0x5a);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isEnabled() ? trackColour : trackColour.darker(150));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal diameter = height() - 4;
    const qreal x = on_ ? width() - diameter - 2 : 2;
    painter.setBrush(on_ ? theme::accent() : QColor(0xbd, 0xbd, 0xbd));
    painter.drawEllipse(QRectF(x, 2, diameter, diameter));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(theme::primary(), 1.5));
        painter.drawEllipse(QRectF(x - 1, 1, diameter + 2, diameter + 2));
    }
}

} // namespace vedurix
