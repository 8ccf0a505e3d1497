#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/app_events.hpp"
#include "platform/shell/app_context.hpp"
#include "platform/shell/update_bridge.hpp"

namespace zarvi::platform {

// The shell's own operations that pages may ask for, each admitted per window by the
// grants of the application context.
class BridgeShellOperations {
public:
    virtual ~BridgeShellOperations() = default;
    virtual ShellResult<void> start_dragging(Window& window) = 0;
    virtual ShellResult<void> open_url(const std::string& url) = 0;
    virtual void exit(int code) = 0;
    virtual void restart() = 0;
};

// Routes the messages that a window's page posts through the script bridge. A message
// is the JSON text {"command": name, "args": JSON text of the argument object}. Names of
// the form "plugin:<set>|<command>" are the shell's own commands; every other name is
// one of the application's commands and goes to the dispatcher. The window is the one
// whose channel carried the message, never something the page says about itself. An
// argument text outside `argument_bounds` is refused before it is parsed, whatever the
// command.
class BridgeRouter {
public:
    // Without an updater, the running program's own (make_program_updater) serves the pages.
    BridgeRouter(const AppContext& context, std::function<bool(CommandMessage)> dispatch, AppHandle app,
                 BridgeShellOperations& shell, std::shared_ptr<const update::Updater> updater = nullptr);

    // `reply` is called exactly once, from any thread (never for a process exit).
    void handle(const std::shared_ptr<Window>& window, std::string_view message,
                std::function<void(CommandReply)> reply);

private:
    void handle_shell_command(const std::shared_ptr<Window>& window, const std::string& command,
                              const nlohmann::json& args, const std::function<void(CommandReply)>& reply);

    const AppContext& context_;
    std::function<bool(CommandMessage)> dispatch_;
    AppHandle app_;
    BridgeShellOperations& shell_;
    UpdateBridge updates_;
};

// The answer to the separate download and install steps: the pages download and install
// in one step.
inline constexpr std::string_view separate_update_steps_text = "请使用一步完成的下载并安装更新";

}  // namespace zarvi::platform
