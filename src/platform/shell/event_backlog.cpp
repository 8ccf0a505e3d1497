#include "platform/shell/event_backlog.hpp"

#include <utility>

namespace zarvi::platform {

EventBacklog::Added EventBacklog::add(std::string_view script) {
    if (waiting_.size() + script.size() > limit_) {
        drop();
        return Added::overflow;
    }
    waiting_ += script;
    return running_ ? Added::waits : Added::run;
}

std::string EventBacklog::take() {
    std::string script = std::move(waiting_);
    waiting_.clear();
    running_ = !script.empty();
    return script;
}

bool EventBacklog::finished() {
    running_ = false;
    return !waiting_.empty();
}

void EventBacklog::drop() { std::string().swap(waiting_); }

}  // namespace zarvi::platform
