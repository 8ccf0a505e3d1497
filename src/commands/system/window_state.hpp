#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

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
    // How often the main window was brought up for the user (a gesture, the tray, a second
    // start): a focus loss older than the latest show hides nothing.
    std::shared_ptr<std::atomic<std::uint64_t>> main_shows = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Puts a menu that matches `dev_mode_enabled` on the tray icon, if there is one.
    std::function<void(const platform::AppHandle&)> refresh_tray_menu;
};

inline void store_main_pinned(const SharedFlag& flag, bool value) { flag.set(value); }
inline bool is_main_pinned(const SharedFlag& flag) { return flag.get(); }
inline void note_main_shown(const WindowState& state) { state.main_shows->fetch_add(1); }
inline std::uint64_t main_show_count(const WindowState& state) { return state.main_shows->load(); }

}  // namespace zarvi::commands
