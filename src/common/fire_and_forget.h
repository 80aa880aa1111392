#pragma once

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

namespace vedurix {

using UncaughtErrorHandler = std::function<void(std::exception_ptr)>;

// The process-wide handler of errors that nothing waits for. Until another one
// is installed, such an error is printed as "Uncaught error: ", the error text,
// a line break and the stack text. Returns the handler it replaces.
UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaughtError(std::exception_ptr error);

namespace detail {
template <class T>
QCoro::Task<> guardUncaught(QCoro::Task<T> task) {
    try {
        co_await std::move(task);
    } catch (...) {
        reportUncaughtError(std::current_exception());
    }
}
} // namespace detail

// Starts work without waiting for it. Whatever escapes the work goes to the
// uncaught-error handler, so nothing started this way fails silently.
template <class T>
void fireAndForget(QCoro::Task<T> &&task) {
    detail::guardUncaught(std::move(task));
}

} // namespace vedurix
