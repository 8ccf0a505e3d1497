/*
 * Runs application commands by name against a fake shell and hands their replies to checks, as a
 * shared base for the command tests. The suite hook registers the commands, SetUp routes them into
 * the shell before the application state is managed in it, and call then sends JSON text through
 * that shell. Failed replies come in two shapes, an error object or plain text, and each has its
 * own check.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "commands/app_commands.hpp"
#include "commands/dispatcher.hpp"
#include "support/command_calls.hpp"
#include "support/fake_shell.hpp"
#include "support/test_app_state.hpp"

namespace zarvi::commands::testing {

using platform::CommandReply;
using platform::fake::FakeShell;
using Store = zarvi::testing::MemorySecretStore;

// A started application over a real database file and an in-memory key store, driven
// through the shell's command path as the page drives it.
class AppCommandsTest : public ::testing::Test {
protected:
    // Runs once per test suite, so a process that runs several suites on this class registers the
    // same commands again.
    static void SetUpTestSuite() {
        register_core_commands(command_registry());
        command_registry().register_commands(app_commands());
    }

    void SetUp() override {
        prepare(*shell);
        app.manage_in(*shell);
    }

    static void prepare(FakeShell& target) { zarvi::testing::route_commands(target); }

    static CommandReply call_on(FakeShell& target, const std::string& name, const std::string& args = "{}") {
        return zarvi::testing::call_command(target, name, args, "settings");
    }

    CommandReply call(const std::string& name, const std::string& args = "{}") {
        return call_on(*shell, name, args);
    }

    // The command answered its CommandError with these members.
    static void expect_error(const CommandReply& reply, std::string_view code, std::string_view message_key,
                             std::optional<std::string_view> message, bool retryable) {
        // A failed ASSERT leaves this helper but not the calling test. The shape is checked first
        // because value() throws on JSON that is not an object.
        ASSERT_FALSE(reply.ok) << reply.value.dump();
        ASSERT_TRUE(reply.value.is_object()) << reply.value.dump();
        EXPECT_EQ(reply.value.value("code", ""), code) << reply.value.dump();
        EXPECT_EQ(reply.value.value("message_key", ""), message_key) << reply.value.dump();
        if (message) {
            EXPECT_EQ(reply.value.value("message", ""), *message) << reply.value.dump();
        }
        // The default is the opposite of what is expected, so a reply without the member fails:
        // expecting true, a missing member reads as false.
        EXPECT_EQ(reply.value.value("retryable", !retryable), retryable) << reply.value.dump();
    }

    // The call was refused with the shell's plain text, mentioning `needle`.
    static void expect_plain_refusal(const CommandReply& reply, std::string_view needle) {
        ASSERT_FALSE(reply.ok);
        ASSERT_TRUE(reply.value.is_string()) << reply.value.dump();
        EXPECT_NE(reply.value.get<std::string>().find(needle), std::string::npos) << reply.value.dump();
    }

    void sql(std::string_view statement) {
        auto done = app.database.pool().execute(statement);
        ASSERT_TRUE(done) << done.error().message;
    }

    [[nodiscard]] std::vector<FakeShell::Broadcast> events_named(std::string_view name) const {
        std::vector<FakeShell::Broadcast> found;
        for (auto& broadcast : shell->broadcasts()) {
            if (broadcast.event == name) found.push_back(broadcast);
        }
        return found;
    }

    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    zarvi::testing::TestAppState app;
    // Refers into app, so it must stay declared after it: members are initialised in declaration
    // order.
    Store& secrets = *app.secrets;
};

}  // namespace zarvi::commands::testing
