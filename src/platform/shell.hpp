#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clipboard.hpp"
#include "platform/geometry.hpp"
#include "platform/keyboard_hook.hpp"
#include "platform/managed_state.hpp"
#include "platform/process_control.hpp"
#include "platform/tray.hpp"
#include "platform/ui_dispatcher.hpp"
#include "platform/window.hpp"

namespace zarvi::platform {

// The running desktop application as the back end sees it. A shared handle to it is
// the application handle that commands and tasks copy around. The clipboard, the UI
// thread and the process itself come through the small interfaces it extends.
class Shell : public Clipboard, public UiDispatcher, public ProcessControl {
public:
    virtual ~Shell() = default;

    // Empty when no window has that label.
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;

    virtual ShellResult<CursorPosition> cursor_position() = 0;
    // Every monitor, in the order the system lists them.
    virtual ShellResult<std::vector<Monitor>> available_monitors() = 0;

    // Sends an event with a JSON payload to every window's page. Ordered, so that a
    // record's members reach the page in the record's own order.
    virtual ShellResult<void> emit(std::string_view event, const nlohmann::ordered_json& payload) = 0;

    virtual ShellResult<std::unique_ptr<TrayIcon>> create_tray_icon(TrayIconSpec spec) = 0;
    // Builds a menu; fails with the shell's text when an item cannot be created.
    virtual ShellResult<Menu> create_menu(std::vector<MenuItem> items) = 0;

    virtual KeyboardHook& keyboard_hook() = 0;
    // The server time (`InputEvent::time_ms`) of a keyboard gesture the user aimed at the
    // program: the windows it brings forward are presented as that action's answer, which
    // window managers that prevent focus stealing weigh. Nothing where the system has no
    // such rule to satisfy.
    virtual void note_user_action(std::uint32_t /*time_ms*/) {}

    ManagedState& state() { return state_; }

private:
    ManagedState state_;
};

using AppHandle = std::shared_ptr<Shell>;

}  // namespace zarvi::platform
