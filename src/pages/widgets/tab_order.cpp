#include "pages/widgets/tab_order.h"

#include "pages/widgets/focus_ring.h"

#include <QApplication>
#include <QList>
#include <QWidget>

namespace vedurix {
namespace {

bool takesTab(const QWidget *widget) { return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus; }

} // namespace

void keepInTabOrder(QWidget *holder, QWidget *content) {
    QList<QWidget *> moved;
    for (QWidget *child : content->findChildren<QWidget *>())
        if (takesTab(child))
            moved.append(child);
    if (moved.isEmpty())
        return;

    // The nearest control before the holder, outside it.
    QWidget *previous = nullptr;
    for (QWidget *w = holder->previousInFocusChain(); w != holder && !w->isWindow(); w = w->previousInFocusChain()) {
        if (!holder->isAncestorOf(w) && takesTab(w)) {
            previous = w;
            break;
        }
    }
    if (!previous) {
        // The holder comes first: the controls after it move behind the new ones instead.
        for (QWidget *w = holder->nextInFocusChain(); w != holder && !w->isWindow(); w = w->nextInFocusChain())
            if (!holder->isAncestorOf(w) && takesTab(w))
                moved.append(w);
        previous = moved.takeFirst();
    }
    for (QWidget *next : moved) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    }
}

void FocusKeeper::remember(const QWidget *within) {
    QWidget *focused = QApplication::focusWidget();
    if (!within || !focused || !within->isAncestorOf(focused) || focused->objectName().isEmpty())
        return;
    name_ = focused->objectName();
    byKeyboard_ = hasFocusRing(focused);
}

void FocusKeeper::restore(QWidget *within) {
    if (name_.isEmpty())
        return;
    for (QWidget *again : within->findChildren<QWidget *>(name_)) {
        if (again->isVisible() && again->isEnabled() && takesTab(again)) {
            again->setFocus(byKeyboard_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
            break;
        }
    }
    name_.clear();
}

} // namespace vedurix
