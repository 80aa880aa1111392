/*
 * Exercises state holders, event streams, coroutines started without an awaiter, error texts and
 * the test clock. Listeners append what they receive to local vectors, which are compared once the
 * events have been sent. Waits of several seconds are played out by advancing a ManualClock, so a
 * sleeping coroutine has run on by the time advance returns.
 */
#include "common/errors.h"
#include "common/event_stream.h"
#include "common/fire_and_forget.h"
#include "common/state_holder.h"
#include "support/async.h"
#include "support/console_capture.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <variant>

using namespace vedurix;

namespace {
// The variant's == needs one on each alternative, and the tests compare whole states with it.
struct Idle {
    bool operator==(const Idle &) const = default;
};
struct Counting {
    int value;
    bool operator==(const Counting &) const = default;
};
using CounterState = std::variant<Idle, Counting>;

class Counter : public StateHolder<CounterState> {
public:
    Counter() : StateHolder(Idle{}) {}
    void set(int value) { emit(Counting{value}); }
};
} // namespace

TEST(StateHolder, EmitsOnlyStatesThatDifferFromTheCurrentOne) {
    Counter counter;
    // Stays without Idle: listening does not deliver the current state, so the first entry is the
    // first change.
    std::vector<CounterState> seen;
    auto subscription = counter.listen([&](const CounterState &s) { seen.push_back(s); });
    counter.set(1);
    counter.set(1);
    counter.set(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], CounterState(Counting{1}));
    EXPECT_EQ(seen[1], CounterState(Counting{2}));
    subscription.cancel();
    // Cancelling stops the calls, not the state: it still moves on to 3.
    counter.set(3);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(counter.state(), CounterState(Counting{3}));
}

TEST(StateHolder, EveryListenerSeesEveryStateInOrderWhenAListenerEmits) {
    Counter counter;
    std::vector<int> first, second;
    // The inner set(2) runs while 1 is still being delivered. Were it delivered at once, the
    // second listener would see 2 before 1. The test for 1 also keeps the listener from emitting
    // without end.
    auto a = counter.listen([&](const CounterState &s) {
        first.push_back(std::get<Counting>(s).value);
        if (std::get<Counting>(s).value == 1)
            counter.set(2); // re-entrant emit
    });
    auto b = counter.listen([&](const CounterState &s) { second.push_back(std::get<Counting>(s).value); });
    counter.set(1);
    EXPECT_EQ(first, (std::vector<int>{1, 2}));
    EXPECT_EQ(second, (std::vector<int>{1, 2}));
}

TEST(EventStream, ReplaysTheLatestEventToANewListenerOnlyWhenAskedTo) {
    EventStream<int> replaying(EventStream<int>::Replay::Latest);
    EventStream<int> plain;
    replaying.add(1);
    replaying.add(2);
    plain.add(1);
    std::vector<int> fromReplaying, fromPlain;
    auto a = replaying.listen([&](int v) { fromReplaying.push_back(v); });
    auto b = plain.listen([&](int v) { fromPlain.push_back(v); });
    replaying.add(3);
    plain.add(3);
    EXPECT_EQ(fromReplaying, (std::vector<int>{2, 3}));
    EXPECT_EQ(fromPlain, (std::vector<int>{3}));
}

TEST(EventStream, AListenerCancelledByAnotherDuringDeliveryGetsNothingMore) {
    EventStream<int> stream;
    // Declared before either listener so that the first can capture it; it is filled in
    // afterwards. The first listener is registered earlier and cancels the second within the same
    // delivery.
    Subscription second;
    std::vector<int> seenBySecond;
    auto first = stream.listen([&](int) { second.cancel(); });
    second = stream.listen([&](int v) { seenBySecond.push_back(v); });
    stream.add(1);
    EXPECT_TRUE(seenBySecond.empty());
}

namespace {
// Throws only after a suspension, so the error escapes when fireAndForget has long returned. The
// clock is held by reference and must outlive the wait.
QCoro::Task<> failLater(Clock &clock) {
    co_await clock.sleep(std::chrono::seconds(5));
    throw std::runtime_error("went wrong");
}
} // namespace

TEST(FireAndForget, AnEscapingErrorIsPrintedWithItsTypeAndMessageByDefault) {
    test::ConsoleCapture console;
    test::ManualClock clock;
    fireAndForget(failLater(clock));
    EXPECT_FALSE(console.containsPrefix("Uncaught error: "));
    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(console.containsPrefix("Uncaught error: runtime_error: went wrong\n"));
}

TEST(FireAndForget, AnInstalledHandlerReceivesTheErrorItself) {
    std::exception_ptr received;
    auto previous = setUncaughtErrorHandler([&](std::exception_ptr e) { received = e; });
    test::ManualClock clock;
    fireAndForget(failLater(clock));
    clock.advance(std::chrono::seconds(5));
    // Put back before the ASSERT, which may leave the test early: the handler refers to a local
    // variable and must not stay installed.
    setUncaughtErrorHandler(previous);
    ASSERT_TRUE(received);
    EXPECT_EQ(errorText(received), "runtime_error: went wrong");
}

namespace {
class SampleError : public VedurixError {
public:
    using VedurixError::VedurixError;
};
} // namespace

TEST(ProjectErrors, TextNamesTheTypeAndTheMessageAndCarriesAStack) {
    const auto error = std::make_exception_ptr(SampleError(QStringLiteral("disk on fire")));
    // The type is named without its namespace, as runtime_error is above.
    EXPECT_EQ(errorText(error), "SampleError: disk on fire");
    EXPECT_FALSE(errorStackText(error).isEmpty());
}

TEST(ManualClock, PeriodicTimersFireAtEachIntervalAndStopWhenCancelled) {
    test::ManualClock clock;
    const QDateTime start = clock.now();
    std::vector<qint64> firedAt;
    // Each firing reads the clock itself, so the times 5, 10 and 15 show that now() stands at the
    // due time during the callback, not already at 16.
    auto timer = clock.periodic(std::chrono::seconds(5), [&] { firedAt.push_back(start.secsTo(clock.now())); });
    clock.advance(std::chrono::seconds(16));
    EXPECT_EQ(firedAt, (std::vector<qint64>{5, 10, 15}));
    timer.cancel();
    clock.advance(std::chrono::seconds(10));
    EXPECT_EQ(firedAt.size(), 3u);
}
