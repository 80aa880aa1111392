#include "pages/widgets/focus_ring.h"

#include "pages/widgets/app_theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>

namespace vedurix {
namespace {

constexpr int ringGap = 1;

// A transparent sheet over the focused control's place in its parent; only
// the ring is painted, and the mouse goes through it.
class FocusRingOverlay : public QWidget {
public:
    explicit FocusRingOverlay(QWidget *parent) : QWidget(parent) {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(focusRingColour(), focusRingWidth));
        painter.setBrush(Qt::NoBrush);
        const qreal inset = focusRingWidth / 2.0;
        painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), 4, 4);
    }
};

class FocusRing : public QObject {
public:
    explicit FocusRing(QApplication &application) : QObject(&application) { application.installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->isWindow() == false)
                follow(widget, static_cast<QFocusEvent *>(event)->reason());
            break;
        case QEvent::FocusOut:
            if (watched == target_)
                drop();
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            if (watched == target_)
                place();
            break;
        case QEvent::Hide:
        case QEvent::ParentChange:
            if (watched == target_)
                drop();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void follow(QWidget *widget, Qt::FocusReason reason) {
        // A scroll area's viewport takes focus for its list; the ring goes
        // round the whole area.
        if (auto *area = qobject_cast<QAbstractScrollArea *>(widget->parentWidget());
            area && area->viewport() == widget)
            widget = area;
        // Like a browser's visible focus: shown when the keyboard moved it
        // (Tab, Shift+Tab, a shortcut), not for a click or the focus a window
        // hands out as it opens; a text field shows it whenever it has focus.
        const bool byKeyboard =
            reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
        if ((!byKeyboard && !qobject_cast<QLineEdit *>(widget)) || !widget->parentWidget()) {
            drop();
            return;
        }
        target_ = widget;
        QWidget *host = hostFor(widget);
        if (!overlay_ || overlay_->parentWidget() != host) {
            delete overlay_;
            overlay_ = new FocusRingOverlay(host);
        }
        place();
    }
    static QRect ringAround(const QWidget *widget, const QWidget *host) {
        const int margin = focusRingWidth + ringGap;
        return QRect(widget->mapTo(host, QPoint(0, 0)), widget->size()).adjusted(-margin, -margin, margin, margin);
    }
    // The nearest ancestor with room for the whole ring, so a control flush
    // with its row's edge still gets all of it; never beyond the content of a
    // scroll area, so the ring scrolls with its control and stays clipped to
    // the view.
    static QWidget *hostFor(QWidget *widget) {
        QWidget *host = widget->parentWidget();
        while (!host->isWindow() && !host->rect().contains(ringAround(widget, host))) {
            QWidget *up = host->parentWidget();
            if (!up)
                break;
            auto *area = qobject_cast<QAbstractScrollArea *>(up->parentWidget());
            if (area && area->viewport() == up)
                break;
            host = up;
        }
        return host;
    }
    void place() {
        if (!target_ || !overlay_ || !target_->isVisible()) {
            drop();
            return;
        }
        overlay_->setGeometry(ringAround(target_, overlay_->parentWidget()));
        overlay_->raise();
        overlay_->show();
    }
    void drop() {
        target_ = nullptr;
        if (overlay_)
            overlay_->hide();
    }

    QPointer<QWidget> target_;
    QPointer<FocusRingOverlay> overlay_;
};

} // namespace

QColor focusRingColour() { return theme::accent(); }

void installFocusRing(QApplication &application) {
    static constexpr const char *installed = "vedurixFocusRing";
    if (application.property(installed).toBool())
        return;
    application.setProperty(installed, true);
    new FocusRing(application);
}

} // namespace vedurix
