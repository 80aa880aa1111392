#include "support/console_capture.h"

#include "common/console.h"

namespace vedurix::test {

ConsoleCapture::ConsoleCapture() {
    tap_ = addConsoleTap([this](const QString &line) {
        std::lock_guard lock(mutex_);
        lines_.append(line);
    });
}

ConsoleCapture::~ConsoleCapture() { removeConsoleTap(tap_); }

QStringList ConsoleCapture::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

int ConsoleCapture::count(const QString &line) const {
    std::lock_guard lock(mutex_);
    return int(lines_.count(line));
}

bool ConsoleCapture::containsPrefix(const QString &prefix) const {
    std::lock_guard lock(mutex_);
    for (const QString &line : lines_)
        if (line.startsWith(prefix))
            return true;
    return false;
}

void ConsoleCapture::clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
}

} // namespace vedurix::test
