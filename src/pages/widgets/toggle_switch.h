#pragma once

#include <QAbstractButton>

namespace vedurix {

// An on/off switch. A click asks for the other value through toggleRequested;
// the switch itself does not move until its page sets the stored value, so it
// never shows what was not stored.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(bool on, QWidget *parent = nullptr);
    bool isOn() const { return on_; }
    void setOn(bool on);
    QSize sizeHint() const override;

Q_SIGNALS:
    void toggleRequested(bool on);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool on_;
};

} // namespace vedurix
