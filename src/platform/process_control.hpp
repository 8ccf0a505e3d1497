#pragma once

namespace zarvi::platform {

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
