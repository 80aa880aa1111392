/*
 * Keeps one process-wide handler for errors that nothing awaits, guarded by handlerMutex, with
 * printing as the default and as the fallback when the handler itself throws.
 */
#include "common/fire_and_forget.h"

#include "common/console.h"
#include "common/errors.h"

#include <mutex>

namespace vedurix {
namespace {
std::mutex handlerMutex;

void printUncaught(std::exception_ptr error) {
    printLine(QStringLiteral("Uncaught error: ") + errorText(error) + QLatin1Char('\n') + errorStackText(error));
}

UncaughtErrorHandler &currentHandler() {
    static UncaughtErrorHandler handler = printUncaught;
    return handler;
}
} // namespace

UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler) {
    std::lock_guard lock(handlerMutex);
    auto previous = std::move(currentHandler());
    // An empty handler restores printing, so the stored one can always be called.
    currentHandler() = handler ? std::move(handler) : UncaughtErrorHandler(printUncaught);
    return previous;
}

void reportUncaughtError(std::exception_ptr error) {
    UncaughtErrorHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        // Copied so that the call happens after the lock is released: a handler may then install
        // another one without a deadlock.
        handler = currentHandler();
    }
    try {
        handler(error);
    } catch (...) {
        // A failing handler must not take the program down with it.
        printUncaught(error);
    }
}

} // namespace vedurix
