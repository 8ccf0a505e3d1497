#pragma once

#include <string>
#include <vector>

#include "platform/process_control.hpp"
#include "platform/single_instance.hpp"

namespace zarvi::platform::windows {

// One command line of a program and its arguments, quoted so that CommandLineToArgvW (and
// the C runtime) splits it back into exactly these texts.
std::wstring quote_command_line(const std::vector<std::wstring>& parts);

// Ends or restarts this process. A restart starts this program's executable again with
// the same arguments, after giving up the single-instance claim (the new process would
// otherwise hand itself over to this one), and then ends this process with code 0.
class Win32ProcessControl final : public ProcessControl {
public:
    Win32ProcessControl(std::vector<std::string> args, RunningInstance* instance)
        : args_(std::move(args)), instance_(instance) {}

    [[noreturn]] void exit(int code) override;
    // Returns only when the new process could not be started (after an ERROR log line).
    void restart() override;

private:
    std::vector<std::string> args_;  // after the program's name
    RunningInstance* instance_;
};

}  // namespace zarvi::platform::windows
