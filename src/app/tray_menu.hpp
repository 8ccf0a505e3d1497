/*
 * Declares the tray's menu building and event handling, plus the reaction to a second start of the
 * program.
 */
#pragma once

#include <string>
#include <vector>

#include "platform/shell.hpp"

namespace zarvi {

platform::ShellResult<platform::Menu> build_tray_menu(const platform::AppHandle& app, bool dev_mode);
// Call after developer mode changes; the menu does not follow it by itself.
void refresh_tray_menu(const platform::AppHandle& app);
void handle_tray_menu_event(const platform::AppHandle& app, const std::string& item_id);
void handle_tray_icon_event(const platform::AppHandle& app);
void on_second_instance(const platform::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace zarvi
