#include "support/manual_clock.h"

#include "support/async.h"

namespace vedurix::test {

ManualClock::ManualClock(QDateTime start) : now_(std::move(start)) {}

QDateTime ManualClock::now() const {
    std::lock_guard lock(nowMutex_);
    return now_;
}

void ManualClock::setNow(QDateTime now) {
    std::lock_guard lock(nowMutex_);
    now_ = std::move(now);
}

Subscription ManualClock::schedule(std::chrono::milliseconds delay, std::function<void()> fn, bool repeating) {
    const int id = nextId_++;
    timers_->emplace(id, Timer{now().addMSecs(delay.count()), delay, repeating, std::move(fn)});
    return Subscription([weak = std::weak_ptr(timers_), id] {
        if (auto timers = weak.lock())
            timers->erase(id);
    });
}

void ManualClock::advance(std::chrono::milliseconds by) {
    const QDateTime target = now().addMSecs(by.count());
    while (true) {
        auto next = timers_->end();
        for (auto it = timers_->begin(); it != timers_->end(); ++it)
            if (it->second.due <= target && (next == timers_->end() || it->second.due < next->second.due))
                next = it;
        if (next == timers_->end())
            break;
        setNow(next->second.due);
        auto fn = next->second.fn;
        if (next->second.repeating)
            next->second.due = next->second.due.addMSecs(std::max<qint64>(1, next->second.interval.count()));
        else
            timers_->erase(next);
        fn();
    }
    setNow(target);
}

bool waitAdvancing(ManualClock &clock, std::chrono::milliseconds step, const std::function<bool()> &condition,
                   std::chrono::milliseconds timeout) {
    return waitUntil(
        [&] {
            if (condition())
                return true;
            if (clock.pendingTimers() > 0)
                clock.advance(step);
            return false;
        },
        timeout);
}

} // namespace vedurix::test
