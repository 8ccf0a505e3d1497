#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/util/json_reader.hpp"
#include "platform/shell.hpp"

namespace zarvi::platform {

enum class WindowEventKind { close_requested, focus_changed, other };

struct WindowEvent {
    WindowEventKind kind = WindowEventKind::other;
    bool focused = false;         // focus_changed: gained (true) or lost
    bool prevent_close = false;   // close_requested: the handler sets it to keep the window
};

// An answer to one command: the JSON result, or the error value (a CommandError object
// or a plain text) that rejects the page's call. Ordered, so that records keep their
// field order on the wire.
struct CommandReply {
    bool ok = true;
    nlohmann::ordered_json value;
    static CommandReply success(nlohmann::ordered_json v) { return {true, std::move(v)}; }
    static CommandReply failure(nlohmann::ordered_json v) { return {false, std::move(v)}; }
};

// The bounds of a page's argument text, checked before any of it is parsed: without them
// a page could make the back end parse a text of any size and depth, on the UI thread for
// the commands answered there.
inline constexpr json_reader::TextBounds argument_bounds{.max_bytes = 1024 * 1024, .max_depth = 512};

// None when the argument text is within `argument_bounds`; else the refusal, naming the
// command and the bound passed.
inline std::optional<std::string> argument_bounds_refusal(std::string_view command, std::string_view args_json) {
    auto problem = json_reader::bounds_problem(args_json, argument_bounds);
    if (!problem) return std::nullopt;
    return "invalid args for command `" + std::string(command) + "`: the argument text " + *problem;
}

// One command call from a page, as the shell hands it over.
struct CommandMessage {
    std::string name;
    std::string args_json;               // the argument object exactly as the page sent it
    std::shared_ptr<Window> window;      // the calling window
    AppHandle app;
    std::function<void(CommandReply)> respond;  // call exactly once, from any thread
};

// What the application hands to the shell before its event loop starts.
struct ShellHooks {
    // Called once this process is known to be the one instance of the application, before
    // the shell opens the display: start-up work that needs no window may begin here.
    std::function<void()> on_sole_instance;
    // Called first, before any window exists: register the state commands may need.
    std::function<void(const AppHandle&)> on_created;
    std::function<void(const AppHandle&)> setup;  // UI thread, once, windows exist (hidden)
    std::function<void(const AppHandle&, Window&, WindowEvent&)> on_window_event;
    std::function<bool(CommandMessage)> dispatch;  // false: unknown command
    std::function<void(const AppHandle&, std::vector<std::string> args, std::string cwd)> on_second_instance;
    // What a restart hands the new process alone (see RestartHandoff).
    RestartHandoff restart_handoff;
};

}  // namespace zarvi::platform
