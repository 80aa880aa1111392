/*
 * Paints the backdrop of an opened file entry, a rounded diagonal gradient of fixed height, and
 * stretches the content widget over it when there is one.
 */
#include "features/hpr/presentation/file_syncing_list/file_map_slot.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace vedurix {

FileMapSlot::FileMapSlot(qint64 fileId, QWidget *content, QWidget *parent) : QWidget(parent), fileId_(fileId) {
    setObjectName(QStringLiteral("fileMapSlot"));
    setFixedHeight(slotHeight);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    if (content) {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // The layout makes content a child of the slot, so it is deleted along with it.
        layout->addWidget(content);
    }
}

// Pixels outside the rounded corners stay unpainted and show what lies behind.
void FileMapSlot::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient diagonal(rect().topLeft(), rect().bottomRight());
    diagonal.setColorAt(0.0, QColor(0x1b, 0x2a, 0x22));
    diagonal.setColorAt(1.0, QColor(0x10, 0x14, 0x18));
    QPainterPath panel;
    panel.addRoundedRect(QRectF(rect()), 6, 6);
    painter.fillPath(panel, diagonal);
}

} // namespace vedurix
