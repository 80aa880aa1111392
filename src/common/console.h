#pragma once

#include <QString>

#include <functional>

namespace vedurix {

// The program's diagnostics: plain lines on standard output, UTF-8, each
// flushed as a whole so lines from worker threads never interleave.
void printLine(const QString &line);

// Receives every printed line as well; returns an id for removeConsoleTap.
// Used by tests to read what the program printed.
int addConsoleTap(std::function<void(const QString &)> tap);
void removeConsoleTap(int id);

} // namespace vedurix
