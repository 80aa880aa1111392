#pragma once

#include "common/subscription.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vedurix {

// A stream of events on the UI thread. Every listener gets every event, in the
// order the events were added, even when a listener adds an event while the
// stream is delivering: that event waits until all listeners had the current one.
// With Replay::Latest a new listener first gets the latest event, if any.
template <class T>
class EventStream {
public:
    enum class Replay { None, Latest };

    explicit EventStream(Replay replay = Replay::None) : shared_(std::make_shared<Shared>()) {
        shared_->replay = replay;
    }
    EventStream(const EventStream &) = delete;
    EventStream &operator=(const EventStream &) = delete;

    Subscription listen(std::function<void(const T &)> listener) {
        const int id = shared_->nextId++;
        shared_->listeners.emplace(id, std::move(listener));
        if (shared_->replay == Replay::Latest && shared_->latest) {
            const T latest = *shared_->latest;
            if (auto found = shared_->listeners.find(id); found != shared_->listeners.end()) {
                auto copy = found->second;
                copy(latest);
            }
        }
        return Subscription([weak = std::weak_ptr<Shared>(shared_), id] {
            if (auto shared = weak.lock())
                shared->listeners.erase(id);
        });
    }

    void add(T event) {
        auto shared = shared_;
        if (shared->replay == Replay::Latest)
            shared->latest = event;
        shared->pending.push_back(std::move(event));
        if (shared->delivering)
            return;
        shared->delivering = true;
        while (!shared->pending.empty()) {
            const T current = std::move(shared->pending.front());
            shared->pending.pop_front();
            std::vector<int> ids;
            ids.reserve(shared->listeners.size());
            for (const auto &entry : shared->listeners)
                ids.push_back(entry.first);
            for (int id : ids) {
                auto found = shared->listeners.find(id);
                if (found == shared->listeners.end())
                    continue; // cancelled by an earlier listener
                auto listener = found->second;
                listener(current);
            }
        }
        shared->delivering = false;
    }

    std::optional<T> latest() const { return shared_->latest; }

private:
    struct Shared {
        Replay replay = Replay::None;
        std::map<int, std::function<void(const T &)>> listeners;
        int nextId = 1;
        std::optional<T> latest;
        std::deque<T> pending;
        bool delivering = false;
    };
    std::shared_ptr<Shared> shared_;
};

} // namespace vedurix
