#pragma once

namespace vedurix {

// Counts a piece of work from its start to its end, however it ends, so that
// owners (and tests) can tell when nothing they started is still running.
class InProgress {
public:
    explicit InProgress(int &count) : count_(count) { ++count_; }
    ~InProgress() { --count_; }
    InProgress(const InProgress &) = delete;
    InProgress &operator=(const InProgress &) = delete;

private:
    int &count_;
};

} // namespace vedurix
