#include "common/console.h"

#include <QByteArray>

#include <cstdio>
#include <map>
#include <mutex>

namespace vedurix {
namespace {
std::mutex &consoleMutex() {
    static std::mutex mutex;
    return mutex;
}
std::map<int, std::function<void(const QString &)>> &taps() {
    static std::map<int, std::function<void(const QString &)>> all;
    return all;
}
int nextTapId = 1;
} // namespace

void printLine(const QString &line) {
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    std::lock_guard lock(consoleMutex());
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    for (auto &[id, tap] : taps())
        tap(line);
}

int addConsoleTap(std::function<void(const QString &)> tap) {
    std::lock_guard lock(consoleMutex());
    const int id = nextTapId++;
    taps().emplace(id, std::move(tap));
    return id;
}

void removeConsoleTap(int id) {
    std::lock_guard lock(consoleMutex());
    taps().erase(id);
}

} // namespace vedurix
