#pragma once

#include <functional>

namespace zarvi::platform {

// The thread that owns the windows and runs the event loop.
class UiDispatcher {
public:
    virtual ~UiDispatcher() = default;
    // Runs `job` on the UI thread, later; never waits.
    virtual void post_to_ui(std::function<void()> job) = 0;
};

}  // namespace zarvi::platform
