#pragma once

#include <functional>
#include <span>

namespace zarvi::platform {

// Starts the new process of a restart with environment entries ("NAME=value") added to the
// program's own for that one process; an added name replaces every entry of it.
using RestartSpawn = std::function<void(std::span<const char* const> entries)>;

// What a restart hands the new process alone: values the program took out of its own
// environment as it started, so that nothing else it starts (a web process, a program opened
// for the user) inherits them. It calls `spawn` once, with the entries, which live only during
// that call. Unset: a restart adds nothing.
using RestartHandoff = std::function<void(const RestartSpawn& spawn)>;

// Ending and restarting the program's own process.
class ProcessControl {
public:
    virtual ~ProcessControl() = default;
    // Ends the process at once with the code (the test double records it instead).
    virtual void exit(int code) = 0;
    // Starts the program anew and ends this process.
    virtual void restart() = 0;
};

}  // namespace zarvi::platform
