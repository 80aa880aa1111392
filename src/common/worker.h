#pragma once

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <optional>
#include <type_traits>

namespace vedurix {

// The bounded pool for heavy work off the UI thread (file intake, map parsing).
// Queued work holds only its captured input until a thread takes it.
QThreadPool &backgroundPool();

// Runs fn on the pool and resumes the awaiting coroutine on its own thread with
// fn's result. An exception thrown by fn is rethrown at the co_await as itself.
// fn gets copies in and gives a copy out: it shares nothing with the caller.
template <class F>
auto runOn(QThreadPool &pool, F fn) -> QCoro::Task<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    if constexpr (std::is_void_v<R>) {
        std::exception_ptr error = co_await QtConcurrent::run(&pool, [fn = std::move(fn)]() mutable {
            try {
                fn();
                return std::exception_ptr();
            } catch (...) {
                return std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        struct Outcome {
            std::optional<R> value;
            std::exception_ptr error;
        };
        Outcome outcome = co_await QtConcurrent::run(&pool, [fn = std::move(fn)]() mutable {
            Outcome result;
            try {
                result.value.emplace(fn());
            } catch (...) {
                result.error = std::current_exception();
            }
            return result;
        });
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }
}

} // namespace vedurix
