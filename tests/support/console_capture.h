#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

namespace vedurix::test {

// Records the lines the program prints while it lives.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture &) = delete;
    ConsoleCapture &operator=(const ConsoleCapture &) = delete;

    QStringList lines() const;
    int count(const QString &line) const;
    bool contains(const QString &line) const { return count(line) > 0; }
    bool containsPrefix(const QString &prefix) const;
    void clear();

private:
    mutable std::mutex mutex_;
    QStringList lines_;
    int tap_;
};

} // namespace vedurix::test
