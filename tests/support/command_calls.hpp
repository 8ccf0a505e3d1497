#pragma once

// Commands as a page calls them, through the fake shell.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/app_events.hpp"
#include "support/fake_shell.hpp"

namespace zarvi::testing {

// The standard windows, each command message going to the registered commands.
void route_commands(platform::fake::FakeShell& shell);

// Calls a command from a window: it must be found and answered exactly once. No answer in
// time reads as the failure "no answer".
platform::CommandReply call_command(platform::fake::FakeShell& shell, const std::string& name,
                                    const std::string& args = "{}", std::string_view label = "main",
                                    std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace zarvi::testing
