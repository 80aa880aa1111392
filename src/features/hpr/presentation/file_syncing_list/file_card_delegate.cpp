/*
 * Draws the rows of the stored file list and answers their tooltips. Its geometry is a chain of
 * static functions that starts from the row's rectangle: the card, its header, the menu button,
 * then the upload mark, with the map slot below the header. Painting, tooltips and the placing of
 * the map slot use that chain, and so does the list view's click handling, so what is drawn and
 * what is hit stay together. Row data is read straight from FileListModel, and the spin time is
 * the one value that changes here.
 */
#include "features/hpr/presentation/file_syncing_list/file_card_delegate.h"

#include "features/hpr/presentation/file_syncing_list/file_list_model.h"
#include "features/hpr/presentation/file_syncing_list/file_map_slot.h"
#include "features/hpr/presentation/file_syncing_list/file_syncing_list.h"
#include "pages/widgets/app_theme.h"
#include "pages/widgets/busy_indicator.h"
#include "pages/widgets/icons.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace vedurix {
FileCardDelegate::FileCardDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Null when the index is invalid or belongs to another kind of model; sizeHint, paint and
// helpEvent test for that.
const FileListModel *FileCardDelegate::model(const QModelIndex &index) const {
    return qobject_cast<const FileListModel *>(index.model());
}

QRect FileCardDelegate::cardRect(const QRect &itemRect) {
    return itemRect.adjusted(cardMarginX, cardMarginY, -cardMarginX, -cardMarginY);
}

QRect FileCardDelegate::headerRect(const QRect &itemRect) {
    const QRect card = cardRect(itemRect);
    return QRect(card.left(), card.top(), card.width(), headerHeight);
}

// The added 1 makes up for QRect::right() being left + width - 1. In a row 400 wide at 0,0 the
// header runs from x 8 to 391 and the button from 352 to 383, which leaves 8 pixels to the card's
// edge.
QRect FileCardDelegate::menuButtonRect(const QRect &itemRect) {
    const QRect header = headerRect(itemRect);
    return QRect(header.right() - 8 - menuButtonSize + 1, header.center().y() - menuButtonSize / 2 + 1, menuButtonSize,
                 menuButtonSize);
}

// Hangs on the menu button, so a change to that button moves the mark and the end of the text too.
// In the 400 wide row it covers 320 to 343.
QRect FileCardDelegate::markRect(const QRect &itemRect) {
    const QRect menu = menuButtonRect(itemRect);
    return QRect(menu.left() - 8 - markSize, menu.center().y() - markSize / 2 + 1, markSize, markSize);
}

// The padding below the slot is not made here but in sizeHint, which adds slotPadding to an opened
// row; the two must change together.
QRect FileCardDelegate::slotRect(const QRect &itemRect) {
    const QRect card = cardRect(itemRect);
    return QRect(card.left() + slotPadding, card.top() + headerHeight, card.width() - 2 * slotPadding,
                 FileMapSlot::slotHeight);
}

QSize FileCardDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const {
    // Called for every row on each layout: a look-up, nothing more.
    const FileListModel *files = model(index);
    // An index of another model counts as closed. A closed row is 2 * 3 + 54 = 60 pixels high, an
    // opened one 60 + 300 + 8 = 368.
    const bool open = files && files->isExpanded(index.row());
    return QSize(0, 2 * cardMarginY + headerHeight + (open ? FileMapSlot::slotHeight + slotPadding : 0));
}

// Needs a valid row of a FileListModel, as nothing is tested here; paint has checked the model
// before it calls.
QString FileCardDelegate::subtitle(const QModelIndex &index) const {
    const ListedFile &file = model(index)->files().at(index.row());
    return dateLocale_.toString(file.fileCreatedAt(), datePattern_) + QStringLiteral(" - ") +
           getFileSizeString(file.fileOriginalSize());
}

void FileCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const FileListModel *files = model(index);
    if (!files)
        return;
    const ListedFile &file = files->files().at(index.row());
    const bool open = files->isExpanded(index.row());
    const QPalette &palette = option.palette;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool focused = option.state & QStyle::State_HasFocus;

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect card = cardRect(option.rect);
    QPainterPath cardPath;
    // Half a pixel inward puts the one-pixel focus outline on pixel centres, so it comes out sharp
    // and stays inside the card.
    cardPath.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const QColor fill = hovered ? theme::cardColour().lighter(125) : theme::cardColour();
    painter->fillPath(cardPath, fill);
    if (focused) {
        painter->setPen(QPen(palette.color(QPalette::Highlight), 1));
        painter->drawPath(cardPath);
    }

    const QRect header = headerRect(option.rect);
    const QRect arrow(header.left() + 10, header.center().y() - 11, 22, 22);
    paintIcon(*painter, open ? IconShape::chevronDown : IconShape::chevronRight, arrow,
              palette.color(QPalette::Text));

    const QRect mark = markRect(option.rect);
    const int textLeft = arrow.right() + 14;
    // The text takes what the arrow and the mark leave: 53 to 307 in the 400 wide row, ending 12
    // pixels before the mark.
    const int textWidth = mark.left() - 12 - textLeft;
    QFont titleFont = option.font;
    const QFontMetrics titleMetrics(titleFont);
    QFont subtitleFont = option.font;
    subtitleFont.setPointSizeF(option.font.pointSizeF() * 0.88);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const int textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    const int textTop = header.top() + (header.height() - textHeight) / 2;

    painter->setFont(titleFont);
    painter->setPen(palette.color(QPalette::Text));
    // Cutting in the middle keeps the end of a long name, and so its extension, in sight.
    painter->drawText(QRect(textLeft, textTop, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(file.fileName(), Qt::ElideMiddle, textWidth));
    painter->setFont(subtitleFont);
    painter->setPen(theme::muted());
    painter->drawText(QRect(textLeft, textTop + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      subtitleMetrics.elidedText(subtitle(index), Qt::ElideRight, textWidth));

    switch (files->markOf(index.row())) {
    case UploadMark::uploaded:
        paintIcon(*painter, IconShape::cloudDone, mark, theme::primary());
        break;
    case UploadMark::uploading: {
        // 20 pixels centred in the mark's 24. The view's spin timer repaints little more than the
        // mark, so an arc that outgrew it would leave traces.
        const QRect spinner(mark.center().x() - uploadingSize / 2 + 1, mark.center().y() - uploadingSize / 2 + 1,
                            uploadingSize, uploadingSize);
        BusyIndicator::paintArc(*painter, spinner, spinTime_, theme::primary());
        break;
    }
    case UploadMark::notUploaded:
        paintIcon(*painter, IconShape::cloudOff, mark, palette.color(QPalette::Text));
        break;
    }

    const QRect menu = menuButtonRect(option.rect);
    // The hover state covers the whole row, so the pointer's own place is looked up. Without a
    // widget to map it to, -1,-1 stands for a point outside the button.
    if (hovered && menu.contains(option.widget ? option.widget->mapFromGlobal(QCursor::pos()) : QPoint(-1, -1))) {
        QPainterPath round;
        round.addEllipse(QRectF(menu));
        painter->fillPath(round, palette.color(QPalette::Text).darker(400));
    }
    paintIcon(*painter, IconShape::moreVertical, menu.adjusted(6, 6, -6, -6), palette.color(QPalette::Text));
    painter->restore();
}

// option.rect is the whole row; a widget laid over all of it would cover the header and take its
// clicks.
void FileCardDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &) const {
    // The only index widget is the opened entry's map slot, under the header.
    editor->setGeometry(slotRect(option.rect));
}

bool FileCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) {
    const FileListModel *files = model(index);
    if (event && files && event->type() == QEvent::ToolTip) {
        QString text;
        QRect area;
        if (markRect(option.rect).contains(event->pos())) {
            text = uploadMarkToolTip(files->markOf(index.row()));
            area = markRect(option.rect);
        } else if (menuButtonRect(option.rect).contains(event->pos())) {
            text = FileSyncingList::saveCopyText();
            area = menuButtonRect(option.rect);
        }
        if (!text.isEmpty()) {
            // Given the area, Qt takes the tooltip down once the pointer leaves that part of the
            // card.
            QToolTip::showText(event->globalPos(), text, view->viewport(), area);
            return true;
        }
        // Elsewhere on the row an earlier tooltip is taken down, and returning true keeps the
        // request from the base class.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace vedurix
