#pragma once

#include <QAbstractButton>

namespace vedurix {

// An on/off switch that shows the value it was made with. A click asks for
// the other value through toggleRequested; the switch itself never moves: its
// page shows a new switch once the new value is stored, so it never shows
// what was not stored.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(bool on, QWidget *parent = nullptr);
    bool isOn() const { return on_; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool on_;
};

} // namespace vedurix
