#include "pages/widgets/show_instead.h"

#include <QApplication>
#include <QWidget>

namespace vedurix {
namespace {

QWidget *firstControl(QWidget *within) {
    QWidget *w = within;
    do {
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            return w;
        w = w->nextInFocusChain();
    } while (within->isAncestorOf(w));
    return nullptr;
}

} // namespace

void showInstead(QWidget *shown, QWidget *hidden) {
    shown->setVisible(true);
    const QWidget *focused = QApplication::focusWidget();
    if (focused && (focused == hidden || hidden->isAncestorOf(focused)))
        if (QWidget *next = firstControl(shown))
            next->setFocus(Qt::OtherFocusReason);
    hidden->setVisible(false);
}

} // namespace vedurix
