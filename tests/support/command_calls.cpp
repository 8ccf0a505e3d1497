/*
 * Gives a fake shell its standard windows, routes its messages to the command dispatcher and calls
 * commands through it.
 */
#include "support/command_calls.hpp"

#include <gtest/gtest.h>

#include "commands/dispatcher.hpp"

namespace zarvi::testing {

void route_commands(platform::fake::FakeShell& shell) {
    shell.add_standard_windows();
    platform::ShellHooks hooks;
    hooks.dispatch = commands::dispatch_command;
    shell.set_hooks(std::move(hooks));
}

platform::CommandReply call_command(platform::fake::FakeShell& shell, const std::string& name,
                                    const std::string& args, std::string_view label,
                                    std::chrono::milliseconds timeout) {
    auto result = shell.invoke(name, args, label, timeout);
    // EXPECT lets the function go on to return a reply, so a command that was not found reads as
    // "no answer" too.
    EXPECT_TRUE(result.found) << name;
    EXPECT_EQ(result.reply_count, 1) << name;
    return result.reply.value_or(platform::CommandReply::failure("no answer"));
}

}  // namespace zarvi::testing
