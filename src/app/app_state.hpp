#pragma once

#include <memory>
#include <mutex>

#include "commands/system/window_state.hpp"
#include "engine/services.hpp"
#include "platform/managed_state.hpp"
#include "platform/tray.hpp"

namespace zarvi {

// The tray icon, once the setup hook has built it; it disappears with its handle.
struct TrayCell {
    std::mutex mutex;
    std::unique_ptr<platform::TrayIcon> icon;
};

// The shell's own state: the flags the window commands see, and the tray.
struct ShellState {
    commands::WindowState window;
    std::shared_ptr<TrayCell> tray = std::make_shared<TrayCell>();
};

// What a successful start-up registers with the shell: the shell state, its window part
// on its own (sharing the one object), and the services as the last step.
void manage_app_state(platform::ManagedState& registry, std::shared_ptr<ShellState> shell,
                      std::shared_ptr<EngineServices> services);

}  // namespace zarvi
