#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.hpp"

namespace zarvi::platform {

struct MenuItem {
    std::string id;
    std::string label;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// A flat context menu of plain text items.
struct Menu {
    std::vector<MenuItem> items;
};

struct RgbaImage {
    std::vector<std::uint8_t> pixels;  // 4 bytes a pixel, row by row
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

struct TrayIconSpec {
    RgbaImage icon;
    Menu menu;
    std::function<void(const std::string& item_id)> on_menu_event;  // UI thread
    std::function<void()> on_icon_event;                            // UI thread
};

// The tray icon lives as long as this handle.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual ShellResult<void> set_menu(Menu menu) = 0;
};

}  // namespace zarvi::platform
