/*
 * Feeds JSON messages to BridgeRouter as a page would and checks which of three things follows:
 * the dispatcher receives the command, a recording shell carries it out, or a refusal with an
 * exact text comes back. The fixture's send helpers build a new router for each message, so
 * whatever lasts between messages sits in the fixture: the context, the shell's records and the
 * dispatched messages. Tests that compare those records case by case clear them before each send.
 * An empty reply list means that nothing had answered by the time the send returned.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/shell/bridge_router.hpp"
#include "support/argument_texts.hpp"
#include "support/label_only_window.hpp"

namespace zarvi::platform {
namespace {

using testing::LabelOnlyWindow;

// Records calls in place of performing them, so a test can tell a refused command, which leaves no
// record, from one that reached the shell.
class RecordingShell : public BridgeShellOperations {
public:
    // Keeps the label and not the window, since the window that a send helper creates can be gone
    // when the test reads the record.
    ShellResult<void> start_dragging(Window& window) override {
        dragged.push_back(window.label());
        return {};
    }
    // The URL is recorded before the outcome is chosen, so a failing open still appears in opened.
    ShellResult<void> open_url(const std::string& url) override {
        opened.push_back(url);
        if (url.find("fail") != std::string::npos) return std::unexpected("no browser");
        return {};
    }
    void exit(int code) override { exit_codes.push_back(code); }
    void restart() override { ++restarts; }

    std::vector<std::string> dragged;
    std::vector<std::string> opened;
    std::vector<int> exit_codes;
    int restarts = 0;
};

class BridgeRouterTest : public ::testing::Test {
protected:
    BridgeRouterTest() : context_(build_app_context(empty_, {})) {}

    // Sends one message from the window and answers what came back (once at most).
    std::vector<CommandReply> send(const std::string& label, const nlohmann::json& envelope) {
        return send_text(label, envelope.dump());
    }
    // Takes raw text so that tests can also send what is not JSON. The callback writes to a local
    // vector, so only replies given before the return are collected; a test that answers a
    // dispatched message later must hold its own router and vector, as
    // TheCommandsReplyReachesThePageOnce does.
    std::vector<CommandReply> send_text(const std::string& label, const std::string& text) {
        std::vector<CommandReply> replies;
        BridgeRouter router(context_, dispatch_, nullptr, shell_);
        router.handle(std::make_shared<LabelOnlyWindow>(label), text,
                      [&](CommandReply reply) { replies.push_back(std::move(reply)); });
        return replies;
    }
    // The arguments travel as JSON text inside the JSON envelope, so they are dumped here and
    // escaped once more when the envelope is dumped: an object with code 3 becomes the string
    // {"code":3}.
    static nlohmann::json call(std::string command, const nlohmann::json& args = nlohmann::json::object()) {
        return {{"command", std::move(command)}, {"args", args.dump()}};
    }
    // Checks three things at once: exactly one reply, a failed one, with a string value. Anything
    // else yields a marker that matches no expected text, so the comparison fails readably and an
    // empty list is not indexed.
    static std::string error_text(const std::vector<CommandReply>& replies) {
        if (replies.size() != 1 || replies[0].ok || !replies[0].value.is_string()) return "<no single text error>";
        return replies[0].value.get<std::string>();
    }

    // Must stay declared before context_: members are initialised in declaration order, and the
    // constructor passes this table to build_app_context.
    EmbeddedAssetTable empty_{};
    AppContext context_;
    RecordingShell shell_;
    std::vector<CommandMessage> dispatched_;
    // Returning false says that the command is unknown, which the router turns into the "not
    // found" refusal; such a message is not recorded.
    std::function<bool(CommandMessage)> dispatch_ = [this](CommandMessage message) {
        if (message.name == "unknown_to_the_app") return false;
        dispatched_.push_back(message);
        return true;
    };
};

TEST_F(BridgeRouterTest, ApplicationCommandsReachTheDispatcherFromEveryWindow) {
    for (std::string label : {"main", "settings", "history", "logs", "about", "permissions"}) {
        dispatched_.clear();
        // The keys are not in alphabetical order. nlohmann::json sorts object keys, so a parse
        // followed by a dump would put "b" first and fail the comparison with args_json below.
        const std::string args_text = R"({"contentHeight":320.5,"b":[1,2]})";
        auto replies = send(label, {{"command", "resize_adaptive_window"}, {"args", args_text}});
        EXPECT_TRUE(replies.empty()) << "the command answers itself";
        ASSERT_EQ(dispatched_.size(), 1U);
        EXPECT_EQ(dispatched_[0].name, "resize_adaptive_window");
        EXPECT_EQ(dispatched_[0].args_json, args_text) << "arguments are handed over as sent";
        ASSERT_TRUE(dispatched_[0].window);
        EXPECT_EQ(dispatched_[0].window->label(), label);
    }
}

TEST_F(BridgeRouterTest, TheCommandsReplyReachesThePageOnce) {
    std::vector<CommandReply> replies;
    // The router and the reply list live in the test itself because the answers are given after
    // handle has returned.
    BridgeRouter router(context_, dispatch_, nullptr, shell_);
    router.handle(std::make_shared<LabelOnlyWindow>("main"), call("get_logs").dump(),
                  [&](CommandReply reply) { replies.push_back(std::move(reply)); });
    ASSERT_EQ(dispatched_.size(), 1U);
    dispatched_[0].respond(CommandReply::success({1, 2}));
    // The second answer is dropped: it neither adds a reply nor replaces the success already
    // delivered.
    dispatched_[0].respond(CommandReply::failure("late"));
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(replies[0].value, nlohmann::json({1, 2}));
}

TEST_F(BridgeRouterTest, UnknownCommandsAreRefusedWithAText) {
    EXPECT_EQ(error_text(send("main", call("unknown_to_the_app"))), "command unknown_to_the_app not found");
    // The fixture's dispatcher accepts this name, so passing it on would give no reply at all. The
    // refusal shows that the router settles unknown plugin names without asking the dispatcher.
    EXPECT_EQ(error_text(send("main", call("plugin:window|hide"))), "command plugin:window|hide not found");
    // With an empty std::function there is nothing to ask, and calling it would throw, so even a
    // command accepted elsewhere has to come back as not found.
    dispatch_ = nullptr;
    EXPECT_EQ(error_text(send("main", call("get_logs"))), "command get_logs not found");
}

TEST_F(BridgeRouterTest, MalformedMessagesAreRefused) {
    EXPECT_EQ(error_text(send_text("main", "not json")), "invalid bridge message");
    // Valid JSON is not enough: a missing args member is refused and not read as an empty object,
    // and a command that is a number is not converted.
    EXPECT_EQ(error_text(send_text("main", R"({"command":"get_logs"})")), "invalid bridge message");
    EXPECT_EQ(error_text(send_text("main", R"({"command":1,"args":"{}"})")), "invalid bridge message");
    // The envelope is well formed here, so the refusal can name the command. The argument text
    // parses, but to an array.
    EXPECT_EQ(error_text(send("main", {{"command", "get_logs"}, {"args", "[1]"}})),
              "invalid args for command get_logs: expected a JSON object");
    EXPECT_TRUE(dispatched_.empty());
}

TEST_F(BridgeRouterTest, ProcessAndUpdaterOnlyFromMainAndAbout) {
    for (std::string label : {"settings", "history", "logs", "permissions"}) {
        for (std::string command : {"plugin:process|exit", "plugin:process|restart", "plugin:updater|check",
                                    "plugin:updater|download_and_install"}) {
            EXPECT_EQ(error_text(send(label, call(command))), command + " not allowed on window \"" + label + "\"");
        }
    }
    // The refusal texts alone would not show that the shell stayed untouched through all four
    // windows and four commands.
    EXPECT_TRUE(shell_.exit_codes.empty());
    EXPECT_EQ(shell_.restarts, 0);

    // A call without a code exits with 0, so the two exits leave 3 from about and then 0 from
    // main.
    send("about", call("plugin:process|exit", {{"code", 3}}));
    send("main", call("plugin:process|exit"));
    send("main", call("plugin:process|restart"));
    EXPECT_EQ(shell_.exit_codes, (std::vector<int>{3, 0}));
    EXPECT_EQ(shell_.restarts, 1);
    // A string of digits is not converted to a number.
    EXPECT_EQ(error_text(send("main", call("plugin:process|exit", {{"code", "1"}}))),
              "invalid args `code` for command exit: expected an integer");
    EXPECT_EQ(error_text(send("about", call("plugin:updater|install"))), separate_update_steps_text);
}

TEST_F(BridgeRouterTest, ExitCodesOutsideOneByteAreRefused) {
    struct Case {
        const char* args;
        std::optional<int> exits_with;
    };
    // The range has to be checked at full width, before any narrowing. 9223372036854775808 is
    // 2^63, one past the largest signed 64-bit value; its low 32 bits are zero, as are those of
    // its negative, so cutting either to 32 bits would give the accepted code 0. A null code
    // counts as one left out.
    const Case cases[] = {
        {R"({"code":0})", 0},
        {R"({"code":255})", 255},
        {R"({"code":null})", 0},
        {R"({"code":256})", std::nullopt},
        {R"({"code":-1})", std::nullopt},
        {R"({"code":18446744073709551615})", std::nullopt},  // read as -1 by a signed cast
        {R"({"code":9223372036854775808})", std::nullopt},
        {R"({"code":-9223372036854775808})", std::nullopt},
        {R"({"code":4294967296})", std::nullopt},  // 0 once cut to 32 bits
    };
    for (const auto& c : cases) {
        shell_.exit_codes.clear();
        auto replies = send("main", {{"command", "plugin:process|exit"}, {"args", c.args}});
        if (c.exits_with) {
            EXPECT_EQ(shell_.exit_codes, (std::vector<int>{*c.exits_with})) << c.args;
            continue;
        }
        EXPECT_TRUE(shell_.exit_codes.empty()) << c.args;
        // Takes the digits from the parsed number, so the refusal must quote the full value,
        // 18446744073709551615 for instance, and not a wrapped one.
        const auto code = nlohmann::json::parse(c.args)["code"].dump();
        EXPECT_EQ(error_text(replies),
                  "invalid args `code` for command exit: " + code + " is out of range, expected an exit code from 0 to 255")
            << c.args;
    }
}

TEST_F(BridgeRouterTest, DraggingMovesTheCallingWindow) {
    // The message names no window; the one to drag is the window that the message came from.
    auto replies = send("history", call("plugin:window|start_dragging"));
    ASSERT_EQ(replies.size(), 1U);
    EXPECT_TRUE(replies[0].ok);
    EXPECT_EQ(shell_.dragged, (std::vector<std::string>{"history"}));
}

TEST_F(BridgeRouterTest, OpenerOpensOnlyScopedUrls) {
    auto ok = send("settings", call("plugin:opener|open_url", {{"url", "https://example.com"}}));
    ASSERT_EQ(ok.size(), 1U);
    EXPECT_TRUE(ok[0].ok);
    EXPECT_EQ(error_text(send("settings", call("plugin:opener|open_url", {{"url", "file:///etc/passwd"}}))),
              "opening file:///etc/passwd is not allowed");
    // The URL passes the scope check and the shell fails, and the shell's own error text reaches
    // the page unchanged.
    EXPECT_EQ(error_text(send("settings", call("plugin:opener|open_url", {{"url", "https://fail.example"}}))),
              "no browser");
    EXPECT_EQ(error_text(send("settings", call("plugin:opener|open_url"))),
              "invalid args `url` for command open_url: expected a string");
    // Four sends leave two records: the file URL and the call without a url stop before the shell,
    // while the failing open did reach it.
    EXPECT_EQ(shell_.opened, (std::vector<std::string>{"https://example.com", "https://fail.example"}));
}

// The router parses a message and its argument text on the UI thread, so both are held to
// their bounds before any parsing, for the shell's own commands as for the application's.
TEST_F(BridgeRouterTest, ArgumentTextsBeyondTheirBoundsAreRefusedBeforeParsing) {
    using testing::argument_text_of_depth;
    using testing::argument_text_of_size;
    const std::string url = R"("url":"https://example.com")";
    struct Case {
        std::string command;
        std::string args;
        std::optional<std::string> refusal;  // none: dispatched, or opened
    };
    // Both limits are inclusive: 1048576 bytes and 512 levels pass, one more of either is refused.
    // Each limit is tried on a dispatched command and on a shell command, as the two end in
    // different places.
    const Case cases[] = {
        {"get_logs", argument_text_of_size(R"("a":1)", 1048576), std::nullopt},
        {"get_logs", argument_text_of_size(R"("a":1)", 1048577),
         "invalid args for command `get_logs`: the argument text is 1048577 bytes, above the limit of 1048576 bytes (1 MiB)"},
        {"get_logs", argument_text_of_depth(R"("a":1)", 512), std::nullopt},
        {"get_logs", argument_text_of_depth(R"("a":1)", 513),
         "invalid args for command `get_logs`: the argument text nests deeper than the limit of 512 levels"},
        {"plugin:opener|open_url", argument_text_of_size(url, 1048576), std::nullopt},
        {"plugin:opener|open_url", argument_text_of_size(url, 1048577),
         "invalid args for command `plugin:opener|open_url`: the argument text is 1048577 bytes, above the limit of "
         "1048576 bytes (1 MiB)"},
        {"plugin:opener|open_url", argument_text_of_depth(url, 512), std::nullopt},
        {"plugin:opener|open_url", argument_text_of_depth(url, 513),
         "invalid args for command `plugin:opener|open_url`: the argument text nests deeper than the limit of 512 "
         "levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + " with " + std::to_string(c.args.size()) + " bytes");
        dispatched_.clear();
        shell_.opened.clear();
        const auto replies = send("about", {{"command", c.command}, {"args", c.args}});
        // The prefix decides where the effect of an accepted command shows: in the shell's record
        // or in dispatched_.
        const bool shell_command = c.command.starts_with("plugin:");
        if (c.refusal) {
            EXPECT_EQ(error_text(replies), *c.refusal);
            EXPECT_TRUE(dispatched_.empty());
            EXPECT_TRUE(shell_.opened.empty());
        } else if (shell_command) {
            ASSERT_EQ(replies.size(), 1U);
            EXPECT_TRUE(replies[0].ok);
            EXPECT_EQ(shell_.opened, (std::vector<std::string>{"https://example.com"}));
        } else {
            ASSERT_EQ(dispatched_.size(), 1U);
            EXPECT_EQ(dispatched_[0].args_json, c.args);
        }
    }

    // The message itself: room for the largest argument text written out as a JSON string,
    // and no more; any nesting in it is the message's own.
    const std::string backslashes = "{\"pad\":\"" + std::string(1048576 - 10, '\\') + "\"}";
    // The frame around the padding takes 10 bytes, leaving 1048566 backslashes. That count is
    // even, so they pair up as escapes and the text stays valid JSON. Inside the envelope each
    // backslash and each of the four quotes is escaped again, giving 2097146 bytes, still under
    // the message limit.
    ASSERT_EQ(backslashes.size(), 1048576U);
    dispatched_.clear();
    EXPECT_TRUE(send("main", {{"command", "get_logs"}, {"args", backslashes}}).empty());
    ASSERT_EQ(dispatched_.size(), 1U);
    EXPECT_EQ(dispatched_[0].args_json, backslashes);
    dispatched_.clear();
    // The run of x alone is 2 * 1048576 + 65536 = 2162688 bytes, exactly the limit; the 32 bytes
    // of envelope around it take the message over.
    const std::string huge = R"({"command":"get_logs","args":")" + std::string(2 * 1048576 + 65536, 'x') + R"("})";
    EXPECT_EQ(error_text(send_text("main", huge)),
              "invalid bridge message: the message is " + std::to_string(huge.size()) +
                  " bytes, above the limit of 2162688 bytes");
    // Only one of the 513 brackets is closed, so the text would not parse either. Getting the
    // nesting refusal, and not the plain "invalid bridge message", shows that depth is checked
    // before parsing.
    const std::string deep = R"({"command":"get_logs","args":"{}","x":)" + std::string(513, '[') + "]}";
    EXPECT_EQ(error_text(send_text("main", deep)),
              "invalid bridge message: the message nests deeper than the limit of 512 levels");
    EXPECT_TRUE(dispatched_.empty());
}

}  // namespace
}  // namespace zarvi::platform
