#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace vedurix {

// A spinning arc: work under way for an unknown time.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter = 36, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {diameter_, diameter_}; }

    // The arc at time elapsedMs into the spin, drawn into rect; for views that
    // paint their own rows.
    static void paintArc(QPainter &painter, const QRectF &rect, qint64 elapsedMs, const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int diameter_;
    QTimer tick_;
    QElapsedTimer spin_;
};

} // namespace vedurix
