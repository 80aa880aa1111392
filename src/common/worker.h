#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace vedurix {

// GCC 12 destroys some temporaries inside a co_await expression twice: a
// lambda (`co_await runOn(pool, [x] {...})` corrupts what it captured) and an
// awaiter object built in place (`co_await Join{pending}`). Always build the
// task or awaiter first and await it in a statement of its own:
//     auto work = runOn(pool, [path] { ... });
//     auto result = co_await std::move(work);

// The bounded pool for heavy work off the UI thread (file intake, map parsing).
// Queued work holds only its captured input until a thread takes it.
QThreadPool &backgroundPool();

namespace detail {
template <class R>
struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
    std::exception_ptr error;
};

template <class R>
QCoro::Task<R> awaitOutcome(QFuture<Outcome<R>> future) {
    Outcome<R> outcome = co_await future;
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome.value);
}
} // namespace detail

// Runs fn on the pool and resumes the awaiting coroutine on its own thread with
// fn's result. An exception thrown by fn is rethrown at the co_await as itself.
// fn gets copies in and gives a copy out: it shares nothing with the caller.
// (Deliberately not a coroutine itself: the function object moves straight
// into the pool's task, never through a coroutine frame.)
template <class F>
QCoro::Task<std::invoke_result_t<F>> runOn(QThreadPool &pool, F fn) {
    using R = std::invoke_result_t<F>;
    auto future = QtConcurrent::run(&pool, [fn = std::move(fn)]() mutable {
        detail::Outcome<R> outcome;
        try {
            if constexpr (std::is_void_v<R>) {
                fn();
                outcome.value = true;
            } else {
                outcome.value.emplace(fn());
            }
        } catch (...) {
            outcome.error = std::current_exception();
        }
        return outcome;
    });
    return detail::awaitOutcome<R>(std::move(future));
}

} // namespace vedurix
