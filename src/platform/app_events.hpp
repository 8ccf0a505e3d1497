#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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
};

}  // namespace zarvi::platform
