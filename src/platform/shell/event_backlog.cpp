#include "platform/shell/event_backlog.hpp"

#include <utility>

namespace zarvi::platform {

EventBacklog::Added EventBacklog::add(std::string_view events) {
    if (waiting_.size() + events.size() > limit_) {
        drop();
        return Added::overflow;
    }
    waiting_ += events;
    return running_ ? Added::waits : Added::run;
}

std::string EventBacklog::take() {
    std::string batch = std::move(waiting_);
    waiting_.clear();
    running_ = !batch.empty();
    return batch;
}

bool EventBacklog::finished() {
    running_ = false;
    return !waiting_.empty();
}

void EventBacklog::drop() { std::string().swap(waiting_); }

}  // namespace zarvi::platform
