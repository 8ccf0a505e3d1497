#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zarvi::platform {

// What a later start of the program hands to the running one.
struct InstanceStart {
    std::vector<std::string> args;
    std::string cwd;
    friend bool operator==(const InstanceStart&, const InstanceStart&) = default;
};

// Held by the running instance of the program; later starts find it by the application
// identifier and hand their arguments over instead of running.
class RunningInstance {
public:
    virtual ~RunningInstance() = default;
    // Accepts later starts on a thread of its own and calls `on_start` there for each.
    // Starts that came before this call wait.
    virtual void listen(std::function<void(InstanceStart)> on_start) = 0;
    // Stops listening and gives up the claim, so that a new process can take over.
    virtual void release() = 0;
};

}  // namespace zarvi::platform
