#pragma once

#include "common/clock.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vedurix::test {

// A clock whose time moves only when a test advances it. Timers fire inside
// advance(), in order of their due time. Its time may be read from any thread
// (the test backend's clock can follow it); the rest belongs to the test's thread.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime::currentDateTime());

    QDateTime now() const override;
    Subscription schedule(std::chrono::milliseconds delay, std::function<void()> fn, bool repeating) override;

    void advance(std::chrono::milliseconds by);
    int pendingTimers() const { return int(timers_->size()); }

private:
    struct Timer {
        QDateTime due;
        std::chrono::milliseconds interval;
        bool repeating;
        std::function<void()> fn;
    };
    void setNow(QDateTime now);

    mutable std::mutex nowMutex_;
    QDateTime now_;
    std::shared_ptr<std::map<int, Timer>> timers_ = std::make_shared<std::map<int, Timer>>();
    int nextId_ = 1;
};

// Runs the event loop until condition holds, moving clock on by step whenever
// a timer waits on it; false when it did not hold within timeout of real time.
bool waitAdvancing(ManualClock &clock, std::chrono::milliseconds step, const std::function<bool()> &condition,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));

} // namespace vedurix::test
