/*
 * Takes commands from the front end to their bodies. `command_table` declares what may exist,
 * while the registry holds the bodies actually registered, and a message is dispatched only when
 * its name is in both. `dispatch` looks up the body, checks the argument bounds, then runs
 * `run_and_answer` inline or on the pool; that builds a CommandContext, which parses the arguments
 * when a body first asks for one.
 */
#include "commands/command_registry.hpp"

#include <exception>

#include "base/logger/logger.hpp"
#include "base/runtime/task_pool.hpp"

namespace zarvi::commands {
namespace {

// Bounds for a quick refusal in `find_command`. They must cover each declared name: one of 31
// bytes could be neither registered nor dispatched.
constexpr std::size_t shortest_name = 8;
constexpr std::size_t longest_name = 30;

void run_and_answer(const CommandBody& body, const platform::CommandMessage& message) {
    platform::CommandReply reply;
    try {
        // The context keeps a reference to the message, so the message must outlive the body's
        // run.
        CommandContext context(message);
        auto result = body(context);
        reply = result ? platform::CommandReply::success(std::move(*result))
                       : platform::CommandReply::failure(std::move(result.error().value));
    } catch (const std::exception& e) {
        // A body must not throw; the page still gets its one answer.
        log("ERROR", "命令 " + message.name + " 异常结束: " + e.what());
        // The exception's own text goes to the log only; the page gets a general failure naming
        // the command.
        reply = platform::CommandReply::failure("命令 " + message.name + " 执行失败");
    }
    if (message.respond) message.respond(std::move(reply));
}

}  // namespace

const Command* find_command(std::string_view name) {
    if (name.size() < shortest_name || name.size() > longest_name) return nullptr;
    for (const auto& command : command_table()) {
        if (command.name.size() == name.size() && command.name == name) return &command;
    }
    return nullptr;
}

std::string state_missing_text(std::string_view command) {
    return "state not managed for field `state` on command `" + std::string(command) +
           "`. The application state is not registered (start-up failed or has not finished).";
}

std::string argument_error_text(std::string_view command, std::string_view key, std::string_view problem) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(problem);
}

std::string missing_argument_text(std::string_view command, std::string_view key) {
    return argument_error_text(command, key,
                               "command " + std::string(command) + " missing required key " + std::string(key));
}

CommandContext::CommandContext(const platform::CommandMessage& message) : message_(message) {}

std::expected<const json_reader::Json*, Rejection> CommandContext::member(std::string_view key) {
    // Parsed once and kept, failure included, so reading several arguments costs one parse.
    if (!parsed_) {
        // Empty argument text counts as an empty object, so a required key is reported as missing
        // and not as a parse error.
        const std::string_view text = message_.args_json.empty() ? std::string_view("{}") : message_.args_json;
        parsed_ = json_reader::parse_noting_duplicates(text);
    }
    if (!*parsed_) return std::unexpected(Rejection::text(argument_error_text(command(), key, parsed_->error())));
    const auto& parsed = **parsed_;
    if (!parsed.value.is_object()) {
        return std::unexpected(Rejection::text(
            argument_error_text(command(), key, json_reader::invalid_type(parsed.value, "a map of arguments"))));
    }
    for (const auto& duplicate : parsed.duplicates) {
        const auto& under = duplicate.under;
        // Only a duplicate that concerns the requested key is refused, either the key itself given
        // twice or a member repeated inside its value. With {"a":1,"a":2,"id":3}, asking for "id"
        // succeeds and asking for "a" fails.
        if ((under && *under == key) || (!under && duplicate.key == key)) {
            return std::unexpected(
                Rejection::text(argument_error_text(command(), key, json_reader::duplicate_field(duplicate.key))));
        }
    }
    return json_reader::find_member(parsed.value, key);
}

bool CommandRegistry::register_command(std::string_view name, RunsOn runs, CommandBody body) {
    const auto* spec = find_command(name);
    if (spec == nullptr || spec->runs != runs || !body) return false;
    std::lock_guard lock(mutex_);
    return bodies_.try_emplace(std::string(name), std::move(body)).second;
}

bool CommandRegistry::register_commands(std::span<const Command> commands) {
    bool all = true;
    // The call stands to the left of &&, so the remaining commands are still registered after one
    // is refused.
    for (const auto& command : commands) all = register_command(command.name, command.runs, command.body) && all;
    return all;
}

bool CommandRegistry::is_registered(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return bodies_.find(name) != bodies_.end();
}

bool CommandRegistry::dispatch(platform::CommandMessage message) const {
    const auto* spec = find_command(message.name);
    if (spec == nullptr) return false;
    CommandBody body;
    {
        std::lock_guard lock(mutex_);
        auto it = bodies_.find(message.name);
        if (it == bodies_.end()) return false;
        // Copied so that the lock is released before the body runs; a slow body then does not hold
        // up other calls, and a body may use the registry itself.
        body = it->second;
    }
    // Refused before any parsing, and before a task is spawned for it.
    if (auto refusal = platform::argument_bounds_refusal(message.name, message.args_json)) {
        if (message.respond) message.respond(platform::CommandReply::failure(std::move(*refusal)));
        // True although the command was refused: the message has been dealt with, and false is
        // kept for names that are unknown or not registered.
        return true;
    }
    if (spec->runs == RunsOn::ui) {
        run_and_answer(body, message);
    } else {
        // The task owns both the body and the message, since this call may return before it runs.
        runtime::spawn([body = std::move(body), message = std::move(message)] { run_and_answer(body, message); });
    }
    return true;
}

CommandRegistry& command_registry() {
    static auto* registry = new CommandRegistry();  // never destroyed: tasks may outlive main
    return *registry;
}

}  // namespace zarvi::commands
