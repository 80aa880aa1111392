#pragma once

#include "common/clock.h"
#include "common/subscription.h"

#include <QWidget>

namespace vedurix {

// A turning arc that says "working on it" where no progress can be counted.
class ProgressSpinner : public QWidget {
public:
    explicit ProgressSpinner(QWidget *parent = nullptr, Clock &clock = Clock::system());

    QSize sizeHint() const override { return {36, 36}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Clock &clock_;
    Subscription ticks_;
    int angle_ = 0;
};

} // namespace vedurix
