#pragma once

#include "common/errors.h"
#include "common/fire_and_forget.h"

#include <QStringList>

namespace vedurix::test {

// Takes the texts of the errors that escape fire-and-forget work while it
// lives, and gives the handler back to whoever had it before.
class UncaughtErrors {
public:
    UncaughtErrors()
        : previous_(setUncaughtErrorHandler([this](std::exception_ptr error) { texts.append(errorText(error)); })) {}
    ~UncaughtErrors() { setUncaughtErrorHandler(previous_); }
    UncaughtErrors(const UncaughtErrors &) = delete;
    UncaughtErrors &operator=(const UncaughtErrors &) = delete;

    QStringList texts;

private:
    UncaughtErrorHandler previous_;
};

} // namespace vedurix::test
