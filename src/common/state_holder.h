#pragma once

#include "common/event_stream.h"

#include <functional>
#include <utility>

namespace vedurix {

// Holds a feature's current state and tells listeners about each new one.
// A state equal to the current one is not emitted, so repeating an action that
// changes nothing triggers nothing. Listeners get the states emitted after they
// started listening, each of them, in order.
template <class State>
class StateHolder {
public:
    explicit StateHolder(State initial) : state_(std::move(initial)) {}
    StateHolder(const StateHolder &) = delete;
    StateHolder &operator=(const StateHolder &) = delete;
    virtual ~StateHolder() = default;

    const State &state() const { return state_; }
    Subscription listen(std::function<void(const State &)> listener) { return stream_.listen(std::move(listener)); }
    EventStream<State> &stream() { return stream_; }

protected:
    void emit(State next) {
        if (next == state_)
            return;
        state_ = std::move(next);
        stream_.add(state_);
    }

private:
    State state_;
    EventStream<State> stream_;
};

} // namespace vedurix
