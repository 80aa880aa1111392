#include "common/clock.h"

#include <QPointer>
#include <QTimer>

#include <coroutine>

namespace vedurix {
namespace {
class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }

    Subscription schedule(std::chrono::milliseconds delay, std::function<void()> fn, bool repeating) override {
        QPointer<QTimer> timer = new QTimer;
        timer->setTimerType(Qt::PreciseTimer);
        timer->setSingleShot(!repeating);
        timer->setInterval(delay);
        QObject::connect(timer, &QTimer::timeout, timer, std::move(fn));
        timer->start();
        return Subscription([timer] {
            if (timer) {
                timer->stop();
                timer->deleteLater(); // the callback that cancels may still be running
            }
        });
    }
};
} // namespace

Clock &Clock::system() {
    static SystemClock clock;
    return clock;
}

QCoro::Task<> Clock::sleep(std::chrono::milliseconds delay) {
    // The awaiter stays trivially destructible and the timer lives in this
    // frame: GCC 12 destroys an awaiter built in a co_await expression twice.
    struct Awaiter {
        Clock &clock;
        std::chrono::milliseconds delay;
        Subscription *timer;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiting) {
            *timer = clock.singleShot(delay, [waiting] { waiting.resume(); });
        }
        void await_resume() noexcept {}
    };
    Subscription timer;
    co_await Awaiter{*this, delay, &timer};
}

} // namespace vedurix
