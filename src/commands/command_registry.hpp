#pragma once

// The commands the front end may call, and what a body is given.
//
// Each command is declared once, in the file of its area, with its name, where it runs
// and its body; `command_table()` gathers the areas' declarations:
//
//     {"set_main_pinned", RunsOn::task, with_state<WindowState>([](CommandContext& ctx, WindowState& window) {
//          auto pinned = ctx.bool_arg("pinned");
//          if (!pinned) return CommandResult(std::unexpected(pinned.error()));
//          return answer(set_main_pinned(window, *pinned));
//      })},
//
// A body answers its JSON result or a `Rejection`: a CommandError in its JSON form (keys
// in ascending order) or a plain text (the window commands, the shell's own errors).
// Results are built as ordered JSON and reach the page as built, members in the order
// of the record they stand for.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/error/command_error.hpp"
#include "base/util/json_reader.hpp"
#include "platform/app_events.hpp"
#include "platform/shell.hpp"

namespace zarvi::commands {

enum class RunsOn {
    ui,    // answered inline on the UI thread, before dispatch returns
    task,  // spawned on the worker pool
};

// The error value of a failed command.
struct Rejection {
    nlohmann::ordered_json value;

    static Rejection text(std::string message) { return Rejection{nlohmann::ordered_json(std::move(message))}; }
    static Rejection error(const CommandError& error) { return Rejection{to_error_value(error)}; }
};

inline std::unexpected<Rejection> reject(const CommandError& error) { return std::unexpected(Rejection::error(error)); }
inline std::unexpected<Rejection> reject_text(std::string message) {
    return std::unexpected(Rejection::text(std::move(message)));
}

using CommandResult = std::expected<nlohmann::ordered_json, Rejection>;

// The shell's own error texts.
std::string state_missing_text(std::string_view command);
std::string argument_error_text(std::string_view command, std::string_view key, std::string_view problem);
std::string missing_argument_text(std::string_view command, std::string_view key);

// What a body is given: the injected values and readers of its front-end arguments.
// Reader failures come as the shell's argument error naming the key and the command.
class CommandContext {
public:
    explicit CommandContext(const platform::CommandMessage& message);

    [[nodiscard]] const std::string& command() const { return message_.name; }
    [[nodiscard]] const platform::AppHandle& app() const { return message_.app; }
    // The window whose page sent the command.
    [[nodiscard]] const std::shared_ptr<platform::Window>& window() const { return message_.window; }

    // A value registered with the shell by its type, or the shell's missing-state error.
    template <class T>
    std::expected<std::shared_ptr<T>, Rejection> require_state() const {
        std::shared_ptr<T> value = message_.app ? message_.app->state().template try_get<T>() : nullptr;
        if (!value) return std::unexpected(Rejection::text(state_missing_text(command())));
        return value;
    }

    // The argument `key` read by `reader` (const Json& -> expected<T, std::string>).
    template <class Reader>
    auto arg(std::string_view key, Reader&& reader)
        -> std::expected<typename std::invoke_result_t<Reader, const json_reader::Json&>::value_type, Rejection> {
        auto raw = member(key);
        if (!raw) return std::unexpected(std::move(raw.error()));
        if (*raw == nullptr) return std::unexpected(Rejection::text(missing_argument_text(command(), key)));
        auto read = std::forward<Reader>(reader)(**raw);
        if (!read) return std::unexpected(Rejection::text(argument_error_text(command(), key, read.error())));
        return std::move(*read);
    }

    // As `arg`, but a missing key or null is absent.
    template <class Reader>
    auto optional_arg(std::string_view key, Reader&& reader) -> std::expected<
        std::optional<typename std::invoke_result_t<Reader, const json_reader::Json&>::value_type>, Rejection> {
        using T = typename std::invoke_result_t<Reader, const json_reader::Json&>::value_type;
        auto raw = member(key);
        if (!raw) return std::unexpected(std::move(raw.error()));
        if (*raw == nullptr || (*raw)->is_null()) return std::optional<T>{};
        auto read = std::forward<Reader>(reader)(**raw);
        if (!read) return std::unexpected(Rejection::text(argument_error_text(command(), key, read.error())));
        return std::optional<T>{std::move(*read)};
    }

    std::expected<std::string, Rejection> text_arg(std::string_view key) { return arg(key, json_reader::read_text); }
    std::expected<std::optional<std::string>, Rejection> optional_text_arg(std::string_view key) {
        return optional_arg(key, json_reader::read_text);
    }
    std::expected<std::int64_t, Rejection> integer_arg(std::string_view key) {
        return arg(key, json_reader::read_integer);
    }
    std::expected<double, Rejection> number_arg(std::string_view key) { return arg(key, json_reader::read_number); }
    std::expected<bool, Rejection> bool_arg(std::string_view key) { return arg(key, json_reader::read_bool); }

private:
    // The value under `key` (nullptr when missing), or the argument error when the
    // arguments do not parse or the value holds a member given twice.
    std::expected<const json_reader::Json*, Rejection> member(std::string_view key);

    const platform::CommandMessage& message_;
    std::optional<json_reader::Read<json_reader::ParsedJson>> parsed_;
};

using CommandBody = std::function<CommandResult(CommandContext&)>;

// One command: the name the front end calls, where it runs, and its body.
struct Command {
    std::string_view name;
    RunsOn runs;
    CommandBody body;
};

// Every command the front end may call, as the areas declare them.
std::span<const Command> command_table();
// Exact, case-sensitive; only names of 8 to 30 bytes can match.
const Command* find_command(std::string_view name);

// A body that needs the values of the types `States` registered with the shell: when one
// is missing (start-up failed) the call is refused with the shell's missing-state text before
// any argument is read.
template <class... States, class Body>
CommandBody with_state(Body body) {
    return [body = std::move(body)](CommandContext& ctx) -> CommandResult {
        std::tuple states{ctx.require_state<States>()...};
        return std::apply(
            [&](auto&... state) -> CommandResult {
                if (!(state && ...)) return std::unexpected(Rejection::text(state_missing_text(ctx.command())));
                return body(ctx, **state...);
            },
            states);
    };
}

// A command function's outcome as the page receives it: a CommandError in its JSON form,
// a plain failure text as it is; a result that is not JSON yet through its `to_json`.
inline Rejection rejection_of(const CommandError& error) { return Rejection::error(error); }
inline Rejection rejection_of(std::string text) { return Rejection::text(std::move(text)); }

template <class T, class E>
CommandResult answer(std::expected<T, E> result) {
    if (!result) return std::unexpected(rejection_of(std::move(result.error())));
    if constexpr (std::is_same_v<T, nlohmann::ordered_json>) {
        return std::move(*result);
    } else {
        return to_json(std::move(*result));
    }
}

class CommandRegistry {
public:
    // False when the name is not declared in `command_table()`, when `runs` is not where it
    // is declared to run, or when the name is registered already (the first body stays).
    bool register_command(std::string_view name, RunsOn runs, CommandBody body);
    // Each of `commands`; false when any of them was refused.
    bool register_commands(std::span<const Command> commands);
    [[nodiscard]] bool is_registered(std::string_view name) const;

    // True when the name is known and registered, and the message was answered (inline
    // commands) or handed to a task; false otherwise, without answering.
    bool dispatch(platform::CommandMessage message) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, CommandBody, std::less<>> bodies_;
};

// The process-wide registry that `dispatch_command` uses.
CommandRegistry& command_registry();

}  // namespace zarvi::commands
