#pragma once

#include "common/subscription.h"

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>
#include <functional>

namespace vedurix {

// The one source of the present time and of timers. Everything that waits for
// an interval takes a Clock, so tests move time by hand instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    // Calls fn after delay, and every delay after that when repeating, until the
    // subscription ends. Callbacks run on the thread's event loop.
    virtual Subscription schedule(std::chrono::milliseconds delay, std::function<void()> fn, bool repeating) = 0;

    Subscription singleShot(std::chrono::milliseconds delay, std::function<void()> fn) {
        return schedule(delay, std::move(fn), false);
    }
    Subscription periodic(std::chrono::milliseconds interval, std::function<void()> fn) {
        return schedule(interval, std::move(fn), true);
    }
    QCoro::Task<> sleep(std::chrono::milliseconds delay);

    // The real clock and QTimer-based timers.
    static Clock &system();
};

} // namespace vedurix
