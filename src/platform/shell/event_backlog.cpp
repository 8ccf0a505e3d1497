/*
 * Tracks unfinished batches in running_ and unsent text in waiting_; add, finished and restart
 * tell the caller when to call take.
 */
#include "platform/shell/event_backlog.hpp"

#include <utility>

namespace zarvi::platform {

EventBacklog::Added EventBacklog::add(std::string_view events, Urgency urgency) {
    if (waiting_.size() + events.size() > limit_) {
        drop();
        return Added::overflow;
    }
    waiting_ += events;
    return running_ == 0 || urgency == Urgency::at_once ? Added::run : Added::waits;
}

std::string EventBacklog::take() {
    std::string batch = std::move(waiting_);
    waiting_.clear();
    // An empty take starts no batch, so counting it would leave later events waiting for a finish
    // that never comes.
    if (!batch.empty()) ++running_;
    return batch;
}

bool EventBacklog::finished() {
    // A late finish after restart finds zero here; the unsigned count must not wrap.
    if (running_ > 0) --running_;
    return running_ == 0 && !waiting_.empty();
}

// Swapping also gives up the buffer's memory, which clear would usually keep.
void EventBacklog::drop() { std::string().swap(waiting_); }

bool EventBacklog::restart() {
    running_ = 0;
    return !waiting_.empty();
}

}  // namespace zarvi::platform
