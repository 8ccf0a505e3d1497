#pragma once

#include <functional>

#include "base/util/shared_flag.hpp"
#include "platform/shell.hpp"

namespace zarvi::commands {

// What the commands see of the shell's own state: the cells are the shell's and shared
// with it; the tray menu is rebuilt by whoever owns the tray, through the callback.
struct WindowState {
    SharedFlag main_pinned;
    SharedFlag dev_mode_enabled;
    // Another program holds Alt+Space, so the gesture cannot keep its keys from it.
    SharedFlag alt_space_held_elsewhere;
    // Puts a menu that matches `dev_mode_enabled` on the tray icon, if there is one.
    std::function<void(const platform::AppHandle&)> refresh_tray_menu;
};

inline void store_main_pinned(const SharedFlag& flag, bool value) { flag.set(value); }
inline bool is_main_pinned(const SharedFlag& flag) { return flag.get(); }

}  // namespace zarvi::commands
