#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/process_control.hpp"
#include "platform/single_instance.hpp"

namespace zarvi::platform::windows {

// One command line of a program and its arguments, quoted so that CommandLineToArgvW (and
// the C runtime) splits it back into exactly these texts.
std::wstring quote_command_line(const std::vector<std::wstring>& parts);

// The environment block of one process this one starts (CreateProcessW's, with
// CREATE_UNICODE_ENVIRONMENT): the entries of `base` (a block as GetEnvironmentStringsW gives
// it) without any entry whose name one of `added` sets (names compared as Windows does,
// without regard to case), then `added`. Empty when an added entry is no UTF-8.
std::wstring environment_block_with(const wchar_t* base, std::span<const char* const> added);

// Ends or restarts this process. A restart starts this program's executable again with
// the same arguments and the environment entries that `handoff` gives it alone, after giving
// up the single-instance claim (the new process would otherwise hand itself over to this
// one), and then ends this process with code 0.
class Win32ProcessControl final : public ProcessControl {
public:
    Win32ProcessControl(std::vector<std::string> args, RunningInstance* instance, RestartHandoff handoff = {})
        : args_(std::move(args)), instance_(instance), handoff_(std::move(handoff)) {}

    [[noreturn]] void exit(int code) override;
    // Returns only when the new process could not be started (after an ERROR log line).
    void restart() override;

private:
    std::vector<std::string> args_;  // after the program's name
    RunningInstance* instance_;
    RestartHandoff handoff_;
};

}  // namespace zarvi::platform::windows
