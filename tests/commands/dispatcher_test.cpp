/*
 * Tests how a command name and its argument text become exactly one reply. The fixture's `call`
 * goes through the fake shell, whose dispatch hook hands the message to a registry; the registry
 * runs the body inline or on the worker pool and passes its result to the message's responder.
 * Tests add their own bodies under names from the command table, which the registry accepts once
 * each and only with the table's thread choice. Bounds on the argument text are checked before a
 * body runs; state and arguments are then read by the body in its own order.
 */
#include <atomic>
#include <future>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/logger/logger.hpp"
#include "commands/dispatcher.hpp"
#include "commands/startup_status.hpp"
#include "support/argument_texts.hpp"
#include "support/fake_shell.hpp"

namespace zarvi::commands {
namespace {

using nlohmann::ordered_json;
using platform::CommandMessage;
using platform::CommandReply;
using platform::fake::FakeShell;
using platform::fake::FakeWindowGeometry;
using ::testing::HasSubstr;

// The front end's thirty-seven commands, get_hotkey_status, which tells the settings
// whether another program holds Alt+Space, and set_main_window_growing, with which the main
// page says when its window grows with it.
TEST(CommandTable, FortyDistinctNamesOfEightToThirtyBytes) {
    const auto table = command_table();
    ASSERT_EQ(table.size(), 40u);
    EXPECT_NE(find_command("get_hotkey_status"), nullptr);
    // A set drops repeats, so its size equals the table's only when all names differ.
    std::set<std::string_view> names;
    std::size_t inline_count = 0;
    for (const auto& spec : table) {
        names.insert(spec.name);
        EXPECT_GE(spec.name.size(), 8u) << spec.name;
        EXPECT_LE(spec.name.size(), 30u) << spec.name;
        // Compares addresses, not contents: the lookup must return the table's own entry, and
        // `command_table` must give a view of that same storage. A copied table would fail here.
        EXPECT_EQ(find_command(spec.name), &spec);
        if (spec.runs == RunsOn::ui) ++inline_count;
    }
    EXPECT_EQ(names.size(), 40u);
    // Moving a command between the UI thread and the worker pool changes this count, so it has to
    // be adjusted together with the table.
    EXPECT_EQ(inline_count, 10u);
}

TEST(CommandTable, MatchingIsExact) {
    // Near misses in one character, in case, in surrounding blanks and in length, plus the empty
    // name. None may be trimmed or folded into a match.
    for (const char* name : {"get_logz", "Get_logs", "get_logs ", " get_logs", "get_log", "", "clear_history_",
                             "update_speech_provider_profiles"}) {
        EXPECT_EQ(find_command(name), nullptr) << name;
    }
    EXPECT_NE(find_command("update_speech_provider_profile"), nullptr);  // the longest, 30 bytes
    // The explicit length of 9 takes in the trailing NUL. A comparison that stopped at the NUL
    // would wrongly see `get_logs`.
    EXPECT_EQ(find_command(std::string_view("get_logs\0", 9)), nullptr);
}

TEST(CommandRegistryTest, RegistrationFollowsTheTable) {
    CommandRegistry registry;
    // Returning nullptr makes a successful result holding JSON null.
    auto body = [](CommandContext&) -> CommandResult { return nullptr; };
    // Each refusal has its own cause: a name outside the table, the wrong thread in either
    // direction, and an empty body. The two failed tries for `clear_history` do not use up the
    // name, as the next valid one succeeds; after that a second body is turned away.
    EXPECT_FALSE(registry.register_command("no_such_command", RunsOn::task, body));
    EXPECT_FALSE(registry.register_command("get_logs", RunsOn::task, body));  // runs inline
    EXPECT_FALSE(registry.register_command("clear_history", RunsOn::ui, body));
    EXPECT_FALSE(registry.register_command("clear_history", RunsOn::task, nullptr));
    EXPECT_TRUE(registry.register_command("clear_history", RunsOn::task, body));
    EXPECT_FALSE(registry.register_command("clear_history", RunsOn::task, body));
    EXPECT_TRUE(registry.is_registered("clear_history"));
    EXPECT_FALSE(registry.is_registered("get_logs"));
}

// A shell whose dispatcher is a registry of the core commands plus whatever a test adds.
class DispatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell->add_standard_windows();
        // The core commands take their names first, and a name can be registered only once. A test
        // can therefore add bodies only for names that are still free.
        register_core_commands(registry);
        platform::ShellHooks hooks;
        // The hook refers to the fixture's registry, so bodies registered later in a test are
        // found without setting the hook again.
        hooks.dispatch = [this](CommandMessage m) { return registry.dispatch(std::move(m)); };
        shell->set_hooks(std::move(hooks));
    }

    // `label` names the window the call comes from, which matters to commands that act on their
    // own window.
    CommandReply call(std::string name, std::string args = "{}", std::string_view label = "main") {
        auto got = shell->invoke(std::move(name), std::move(args), label);
        EXPECT_TRUE(got.found);
        EXPECT_TRUE(got.reply.has_value());
        return got.reply.value_or(CommandReply::failure("no answer"));
    }

    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    CommandRegistry registry;
};

TEST_F(DispatcherTest, UnknownAndUnregisteredNamesAreNotFoundAndNotAnswered) {
    // `get_logz` and `x` are not in the table, while the other two have no body registered in this
    // fixture. Both kinds must look the same to the caller.
    for (const char* name : {"get_logz", "get_app_info", "start_translation", "x"}) {
        // No answer is expected, so the wait is kept short; it only gives a mistaken reply time to
        // show up.
        auto got = shell->invoke(name, "{}", "main", std::chrono::milliseconds(50));
        EXPECT_FALSE(got.found) << name;
        EXPECT_EQ(got.reply_count, 0) << name;
    }
}

TEST_F(DispatcherTest, LogsAreServedAndCleared) {
    // Entries logged earlier in the process would upset the exact count of two below.
    clear_log_buffer(logger());
    ::testing::internal::CaptureStdout();
    log("INFO", "一");
    log("DEBUG", "two");
    ::testing::internal::GetCapturedStdout();

    auto logs = call("get_logs");
    ASSERT_TRUE(logs.ok);
    // Exactly two also means that serving `get_logs` adds no entry of its own to what it returns.
    ASSERT_EQ(logs.value.size(), 2u);
    EXPECT_EQ(logs.value[0]["message"], "一");
    EXPECT_EQ(logs.value[1]["level"], "DEBUG");
    EXPECT_EQ(logs.value[0].begin().key(), "timestamp");  // record order

    auto cleared = call("clear_logs");
    ASSERT_TRUE(cleared.ok);
    EXPECT_TRUE(cleared.value.is_null());
    EXPECT_EQ(call("get_logs").value, ordered_json::array());
}

TEST_F(DispatcherTest, StartupStatusNeedsItsState) {
    auto missing = call("get_startup_status");
    ASSERT_FALSE(missing.ok);
    ASSERT_TRUE(missing.value.is_string());
    EXPECT_THAT(missing.value.get<std::string>(), HasSubstr("`state`"));
    EXPECT_THAT(missing.value.get<std::string>(), HasSubstr("get_startup_status"));

    auto state = std::make_shared<StartupState>();
    // State is looked up when the command runs, so the same registered command now succeeds.
    shell->state().manage(state);
    EXPECT_EQ(call("get_startup_status").value.dump(), R"({"status":"initializing"})");
    // The carriage return and the line feed each become one space, so `a\r\nb` is reported as `a
    // b` with two spaces. The change is made through the test's pointer and seen by the command,
    // which shows that the state is shared.
    state->set(StartupStatus::failed(new_startup_error("DATABASE_INIT_FAILED", "数据库初始化失败。", "a\r\nb")));
    EXPECT_EQ(call("get_startup_status").value.dump(),
              R"({"status":"failed","error":{"code":"DATABASE_INIT_FAILED","message":"数据库初始化失败。","detail":"a  b"}})");
}

TEST_F(DispatcherTest, PlatformOnlyCommandsFailWithPlainText) {
    EXPECT_EQ(call("check_accessibility").value, true);
    for (const char* name : {"get_app_bundle_path", "reveal_app_in_finder"}) {
        auto reply = call(name);
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, "仅支持 macOS") << name;
    }
    // A valid panel gets past argument reading, so this failure is the platform's. It is a bare
    // string and not an error object.
    auto privacy = call("open_privacy_panel", R"({"panel":"accessibility"})");
    EXPECT_FALSE(privacy.ok);
    EXPECT_EQ(privacy.value, "仅支持 macOS");

    // The panel is read first.
    auto missing = call("open_privacy_panel", "{}");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, missing_argument_text("open_privacy_panel", "panel"));
    auto wrong = call("open_privacy_panel", R"({"panel":3})");
    EXPECT_EQ(wrong.value,
              argument_error_text("open_privacy_panel", "panel", "invalid type: integer `3`, expected a string"));
}

TEST_F(DispatcherTest, InlineCommandsAnswerBeforeDispatchReturns) {
    std::optional<CommandReply> answer;
    CommandMessage m;
    m.name = "check_accessibility";
    m.app = shell;
    m.respond = [&](CommandReply r) { answer = std::move(r); };  // no lock: same thread
    ASSERT_TRUE(registry.dispatch(std::move(m)));
    // The responder writes to a plain local variable. Had the command gone to a worker, the
    // optional could still be empty at this point.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value, true);
}

TEST_F(DispatcherTest, TaskCommandsRunOnTheWorkerPool) {
    // The body is held back until the test releases it. If dispatch ran it inline, `run_on_ui`
    // would never return and the test would hang at that call.
    std::promise<void> release;
    auto released = release.get_future().share();
    // Starts as true so that the final check fails if the body never stored its own finding.
    std::atomic<bool> ran_on_ui{true};
    ASSERT_TRUE(registry.register_command("get_history_stats", RunsOn::task, [&, released](CommandContext&) -> CommandResult {
        ran_on_ui = shell->is_ui_thread();
        released.wait();
        return ordered_json{{"count", 0}};
    }));

    // The reply comes from another thread, so it is passed through a promise, which also makes the
    // body's earlier writes visible to the test.
    std::promise<CommandReply> answered;
    CommandMessage m;
    m.name = "get_history_stats";
    m.app = shell;
    m.respond = [&](CommandReply r) { answered.set_value(std::move(r)); };
    bool found = false;
    shell->run_on_ui([&] { found = registry.dispatch(std::move(m)); });  // returns while the body waits
    EXPECT_TRUE(found);
    // Must come after `run_on_ui` has returned, which proves that dispatch did not wait, and
    // before the wait for the reply, which would otherwise run out after five seconds.
    release.set_value();
    // Taking the future now is fine even if the reply has already arrived, because the promise
    // keeps the value.
    auto reply = answered.get_future();
    ASSERT_EQ(reply.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reply.get().value.dump(), R"({"count":0})");
    // Read only after the reply was received, so the body has stored its answer by then.
    EXPECT_FALSE(ran_on_ui);
}

TEST_F(DispatcherTest, CommandErrorsAnswerAsJsonWithMembersInAscendingOrder) {
    // Database errors are answered as an object with a code and a message key, unlike argument
    // errors, which are plain strings.
    registry.register_command("clear_history", RunsOn::task, [](CommandContext&) -> CommandResult {
        return reject(from_database_error("database is locked"));
    });
    auto reply = call("clear_history");
    EXPECT_FALSE(reply.ok);
    // Comparing the dumped text fixes the order of the members as well as their values.
    EXPECT_EQ(reply.value.dump(),
              R"({"code":"DB_OPERATION_FAILED","message":"database is locked","message_key":"errors.database","retryable":true})");
}

// A page's argument text is refused before it is parsed, and before a task is spawned for
// it, once it passes 1 MiB or a nesting depth of 512; up to there the body reads it.
TEST_F(DispatcherTest, ArgumentTextsBeyondTheirBoundsAreRefusedBeforeAnyParsing) {
    using testing::argument_text_of_depth;
    using testing::argument_text_of_size;
    // Atomic because the bodies count on worker threads while the test reads the total on its own.
    std::atomic<int> task_runs{0};
    registry.register_command("delete_history_entry", RunsOn::task, [&](CommandContext& ctx) -> CommandResult {
        // Counts before reading the argument, so a body that goes on to refuse its arguments still
        // counts as a run.
        ++task_runs;
        auto id = ctx.integer_arg("id");
        if (!id) return std::unexpected(id.error());
        return *id;
    });
    // The limit is inclusive: 1024 * 1024 = 1048576 bytes still pass, and one byte more is
    // refused.
    const std::string too_long = ": the argument text is 1048577 bytes, above the limit of 1048576 bytes (1 MiB)";
    const std::string too_deep = ": the argument text nests deeper than the limit of 512 levels";
    struct Case {
        const char* command;  // open_privacy_panel runs on the UI thread, delete_history_entry as a task
        std::string args;
        CommandReply expected;
    };
    // With a readable panel this command ends in the platform failure, so seeing that text proves
    // the body was reached. The value 7 does the same for the task command.
    const CommandReply ui_body = CommandReply::failure("仅支持 macOS");
    const CommandReply task_body = CommandReply::success(7);
    auto refused = [](const std::string& command, const std::string& why) {
        // Refusals for size or depth name the command but no argument, as they happen before any
        // key is read.
        return CommandReply::failure("invalid args for command `" + command + "`" + why);
    };
    // Each bound is tried on both sides for an inline and a task command. The last two rows are
    // within bounds: 600 brackets inside a string would pass 512 only if they were counted as
    // nesting, and 300 real levels are allowed, so there the body itself refuses the top-level
    // array.
    const Case cases[] = {
        {"open_privacy_panel", argument_text_of_size(R"("panel":"a")", 1048576), ui_body},
        {"open_privacy_panel", argument_text_of_size(R"("panel":"a")", 1048577), refused("open_privacy_panel", too_long)},
        {"open_privacy_panel", argument_text_of_depth(R"("panel":"a")", 512), ui_body},
        {"open_privacy_panel", argument_text_of_depth(R"("panel":"a")", 513), refused("open_privacy_panel", too_deep)},
        {"delete_history_entry", argument_text_of_size(R"("id":7)", 1048576), task_body},
        {"delete_history_entry", argument_text_of_size(R"("id":7)", 1048577), refused("delete_history_entry", too_long)},
        {"delete_history_entry", argument_text_of_depth(R"("id":7)", 512), task_body},
        {"delete_history_entry", argument_text_of_depth(R"("id":7)", 513), refused("delete_history_entry", too_deep)},
        // Brackets inside a text are no nesting; a text that does not parse is the body's to refuse.
        {"delete_history_entry", R"({"id":7,"pad":")" + std::string(600, '[') + R"("})", task_body},
        {"delete_history_entry", std::string(300, '[') + std::string(300, ']'),
         CommandReply::failure(argument_error_text("delete_history_entry", "id",
                                                   "invalid type: sequence, expected a map of arguments"))},
    };
    int expected_runs = 0;
    for (const Case& c : cases) {
        // Names the size and not the text, which can be over a megabyte long.
        SCOPED_TRACE(std::string(c.command) + " with " + std::to_string(c.args.size()) + " bytes");
        const CommandReply reply = call(c.command, c.args);
        EXPECT_EQ(reply.ok, c.expected.ok);
        EXPECT_EQ(reply.value, c.expected.value);
        // Tells a refusal by the dispatcher from one by the body. The body's text begins "invalid
        // args `id` for command", so it does not match this prefix and its run is counted. Of the
        // six `delete_history_entry` rows, four reach the body: both at the limits, the padded
        // string and the array.
        const bool refused_here = c.expected.value.is_string() &&
                                  c.expected.value.get<std::string>().starts_with("invalid args for command");
        if (std::string_view(c.command) == "delete_history_entry" && !refused_here) ++expected_runs;
    }
    EXPECT_EQ(task_runs, expected_runs) << "a refused text spawns no task";
}

TEST_F(DispatcherTest, ArgumentsAreReadByKey) {
    registry.register_command("delete_history_entry", RunsOn::task, [](CommandContext& ctx) -> CommandResult {
        auto id = ctx.integer_arg("id");
        if (!id) return std::unexpected(id.error());
        return *id;
    });
    registry.register_command("cancel_speech", RunsOn::ui, [](CommandContext& ctx) -> CommandResult {
        // Yields two layers: an error if the value is unreadable, else an optional that is empty
        // when the key is absent or null.
        auto id = ctx.optional_text_arg("requestId");
        if (!id) return std::unexpected(id.error());
        // `*id` is the optional and `**id` its text. The word `none` makes the empty case visible
        // in the reply.
        return *id ? ordered_json(**id) : ordered_json("none");
    });
    registry.register_command("set_main_pinned", RunsOn::task, [](CommandContext& ctx) -> CommandResult {
        auto pinned = ctx.bool_arg("pinned");
        if (!pinned) return std::unexpected(pinned.error());
        return *pinned;
    });

    struct Case {
        const char* command;
        const char* args;
        bool ok;
        ordered_json expected;
    };
    // Null is an error for a required integer but the same as absent for optional text, and an
    // empty argument text reads as no arguments. Values are not converted: the string `"7"` is no
    // integer and `"true"` no boolean. A repeated key is refused only where the body reads it, so
    // the repeat of `a` under `x` does not disturb `id`.
    const Case cases[] = {
        {"delete_history_entry", R"({"id":7})", true, 7},
        {"delete_history_entry", R"({"id":7,"other":[1,1.5]})", true, 7},
        {"delete_history_entry", R"({"id":1.5})", false,
         argument_error_text("delete_history_entry", "id", "invalid type: floating point `1.5`, expected i64")},
        {"delete_history_entry", R"({"id":"7"})", false,
         argument_error_text("delete_history_entry", "id", "invalid type: string \"7\", expected i64")},
        {"delete_history_entry", "{}", false, missing_argument_text("delete_history_entry", "id")},
        {"delete_history_entry", R"({"id":null})", false,
         argument_error_text("delete_history_entry", "id", "invalid type: null, expected i64")},
        {"delete_history_entry", R"({"id":1,"id":2})", false,
         argument_error_text("delete_history_entry", "id", "duplicate field `id`")},
        {"delete_history_entry", R"({"id":1,"x":{"a":1,"a":2}})", true, 1},  // not under the key read
        {"delete_history_entry", R"([7])", false,
         argument_error_text("delete_history_entry", "id", "invalid type: sequence, expected a map of arguments")},
        {"cancel_speech", "{}", true, "none"},
        {"cancel_speech", R"({"requestId":null})", true, "none"},
        {"cancel_speech", R"({"requestId":"r-1"})", true, "r-1"},
        {"cancel_speech", "", true, "none"},  // no argument text at all
        {"set_main_pinned", R"({"pinned":true})", true, true},
        {"set_main_pinned", R"({"pinned":"true"})", false,
         argument_error_text("set_main_pinned", "pinned", "invalid type: string \"true\", expected a boolean")},
    };
    for (const auto& c : cases) {
        auto reply = call(c.command, c.args);
        EXPECT_EQ(reply.ok, c.ok) << c.command << " " << c.args;
        EXPECT_EQ(reply.value, c.expected) << c.command << " " << c.args;
    }

    // The text breaks off in the middle. Only the start of the message is compared, as the rest
    // describes the parse error.
    auto broken = call("delete_history_entry", R"({"id":)");
    EXPECT_FALSE(broken.ok);
    EXPECT_THAT(broken.value.get<std::string>(), HasSubstr("invalid args `id` for command `delete_history_entry`: "));
}

TEST_F(DispatcherTest, DuplicatesInsideARecordArgumentAreRefused) {
    registry.register_command("update_provider_profile", RunsOn::task, [](CommandContext& ctx) -> CommandResult {
        // The callback turns the raw JSON into the wanted type and words the type error itself. It
        // does not look for repeated keys, so the refusal below comes from `arg`.
        auto update = ctx.arg("update", [](const json_reader::Json& v) -> json_reader::Read<ordered_json> {
            if (!v.is_object()) return std::unexpected(json_reader::invalid_type(v, "struct ProviderUpdate"));
            return ordered_json(v);
        });
        if (!update) return std::unexpected(update.error());
        return *update;
    });
    // The repeat lies one level down in `secret_change`. It is still found, since it is under the
    // key being read, and is reported as a fault of `update` that names the inner field.
    auto reply = call("update_provider_profile", R"({"update":{"id":"a","secret_change":{"action":"clear","action":"replace"}}})");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, argument_error_text("update_provider_profile", "update", "duplicate field `action`"));

    auto wrong = call("update_provider_profile", R"({"update":true})");
    EXPECT_EQ(wrong.value, argument_error_text("update_provider_profile", "update",
                                               "invalid type: boolean `true`, expected struct ProviderUpdate"));
}

TEST_F(DispatcherTest, MissingStateComesBeforeArguments) {
    // A type local to this test, so no state of it can have been registered and `require_state`
    // has to fail.
    struct Unregistered {};
    registry.register_command("get_main_pinned", RunsOn::task, [](CommandContext& ctx) -> CommandResult {
        auto state = ctx.require_state<Unregistered>();
        if (!state) return std::unexpected(state.error());
        auto x = ctx.bool_arg("x");
        if (!x) return std::unexpected(x.error());
        return true;
    });
    // The text is not valid JSON, yet the reply speaks of the missing state. This holds only as
    // long as unreadable text is not reported before the body asks for its arguments.
    auto reply = call("get_main_pinned", "not json");
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.value, state_missing_text("get_main_pinned"));
    EXPECT_THAT(state_missing_text("get_main_pinned"), HasSubstr("field `state` on command `get_main_pinned`"));
}

TEST_F(DispatcherTest, AThrowingBodyStillAnswersOnce) {
    registry.register_command("get_history_page", RunsOn::task, [](CommandContext&) -> CommandResult {
        // The exception must be turned into a failure reply; if it were lost on the worker, the
        // page would wait for an answer that never comes.
        throw std::runtime_error("unexpected");
    });
    ::testing::internal::CaptureStdout();
    // Uses `invoke` directly, because `call` returns only the reply and drops the reply count.
    auto got = shell->invoke("get_history_page", "{}");
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(got.reply.has_value());
    EXPECT_FALSE(got.reply->ok);
    EXPECT_TRUE(got.reply->value.is_string());
    shell->wait_for_ui_idle();
    EXPECT_EQ(got.reply_count, 1);
}

TEST_F(DispatcherTest, ResizingCommandsThroughTheDispatcher) {
    platform::Monitor m = FakeShell::monitor(0, 0, 1920, 1080);
    m.work_size = {1920, 1040};
    // The geometry has to be set before the call, as the result depends on the monitor the window
    // is on.
    shell->fake_window("logs")->set_geometry(FakeWindowGeometry{}.at(100, 900).sized(400, 500).on(m));

    // The page asks for 1200 but the window may be 992 high at most, so `height` equals
    // `max_height` and `capped` is true.
    auto fitted = call("resize_adaptive_window", R"({"contentHeight":1200})", "logs");
    ASSERT_TRUE(fitted.ok) << fitted.value.dump();
    EXPECT_EQ(fitted.value.dump(), R"({"height":992.0,"max_height":992.0,"capped":true})");

    // The same command is refused when the call comes from the main window: the caller's label
    // decides, not the arguments.
    auto refused = call("resize_adaptive_window", R"({"contentHeight":300})", "main");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "窗口 main 不允许使用普通窗口自适应逻辑");

    // `h` is ignored as an unknown key, so `height` counts as missing.
    auto no_height = call("resize_main_window", R"({"h":300})");
    EXPECT_FALSE(no_height.ok);
    EXPECT_EQ(no_height.value, missing_argument_text("resize_main_window", "height"));

    shell->fake_window("main")->set_geometry(FakeWindowGeometry{}.sized(600, 400).on(m));
    // An injected failure stays until it is cleared, and its text must reach the page unchanged.
    shell->fail("main.set_inner_size_logical", "窗口已销毁");
    auto failed = call("resize_main_window", R"({"height":120})");
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "窗口已销毁");
    shell->clear_failure("main.set_inner_size_logical");
    auto resized = call("resize_main_window", R"({"height":120})");
    EXPECT_TRUE(resized.ok);
    EXPECT_TRUE(resized.value.is_null());
    // A height of 120 was asked for and the window ends at 200, while its width stays at 600.
    EXPECT_EQ(shell->fake_window("main")->geometry().inner, (platform::PhysicalSize{600, 200}));

    auto no_flag = call("set_main_window_growing", R"({"growing":"yes"})");
    EXPECT_FALSE(no_flag.ok);
    shell->fail("main.set_page_height", "窗口已销毁");
    auto refused_growth = call("set_main_window_growing", R"({"growing":true})");
    EXPECT_FALSE(refused_growth.ok);
    EXPECT_EQ(refused_growth.value, "窗口已销毁");
    shell->clear_failure("main.set_page_height");
    // Forgets the operations recorded so far, so the one found below must come from the next call.
    shell->clear_operations();
    auto growing = call("set_main_window_growing", R"({"growing":true})");
    EXPECT_TRUE(growing.ok);
    EXPECT_TRUE(growing.value.is_null());
    EXPECT_THAT(shell->operations(), ::testing::Contains("main.set_page_height 864"));
}

TEST(DispatchCommand, UsesTheProcessRegistry) {
    // Neither the app nor a responder is set, so an unknown name has to be turned down on the name
    // alone.
    CommandMessage m;
    m.name = "get_logz";
    EXPECT_FALSE(dispatch_command(std::move(m)));
}

}  // namespace
}  // namespace zarvi::commands
