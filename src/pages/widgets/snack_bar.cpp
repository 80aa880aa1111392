#include "pages/widgets/snack_bar.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace vedurix {
namespace {

constexpr const char *snackBarName = "snackBar";

// Keeps the message at the bottom of its window as the window is resized.
class SnackBar : public QLabel {
public:
    SnackBar(const QString &text, QWidget *window) : QLabel(text, window) {
        setObjectName(QLatin1String(snackBarName));
        setWordWrap(true);
        setMargin(14);
        setAutoFillBackground(true);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, QColor(0x32, 0x32, 0x32));
        colours.setColor(QPalette::WindowText, QColor(0xf5, 0xf5, 0xf5));
        setPalette(colours);
        window->installEventFilter(this);
        place();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (watched == parent() && event->type() == QEvent::Resize)
            place();
        return QLabel::eventFilter(watched, event);
    }

private:
    void place() {
        const QWidget *window = parentWidget();
        const int width = qMin(window->width() - 24, 600);
        setFixedWidth(qMax(width, 100));
        adjustSize();
        move((window->width() - this->width()) / 2, window->height() - height() - 12);
    }
};

SnackBar *showingIn(QWidget *window) {
    for (auto *child : window->findChildren<SnackBar *>(QLatin1String(snackBarName), Qt::FindDirectChildrenOnly))
        if (!child->isHidden())
            return child;
    return nullptr;
}

} // namespace

void showSnackBar(QWidget *anywhere, const QString &text, std::chrono::milliseconds duration) {
    QWidget *window = anywhere->window();
    if (auto *showing = showingIn(window)) {
        showing->hide();
        showing->deleteLater();
    }
    auto *bar = new SnackBar(text, window);
    bar->show();
    bar->raise();
    QTimer::singleShot(duration, bar, [bar] {
        bar->hide();
        bar->deleteLater();
    });
}

QString snackBarText(QWidget *anywhere) {
    auto *showing = showingIn(anywhere->window());
    return showing ? showing->text() : QString();
}

} // namespace vedurix
