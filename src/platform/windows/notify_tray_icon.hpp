#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <string>

#include "platform/tray.hpp"
#include "platform/windows/win32_ui_queue.hpp"

namespace zarvi::platform::windows {

// A notification-area icon (Shell_NotifyIconW) with a popup menu. A click on the icon, left
// or right, opens the menu; choosing an item calls `on_menu_event` with its id on the UI
// thread, and every click on the icon calls `on_icon_event` first. The icon goes away with this object.
class NotifyTrayIcon final : public TrayIcon {
public:
    // On any thread; the icon and its hidden owner window are made on the UI thread.
    static std::expected<std::unique_ptr<NotifyTrayIcon>, std::string> create(Win32UiQueue& ui, TrayIconSpec spec,
                                                                              std::wstring tooltip);
    ~NotifyTrayIcon() override;
    NotifyTrayIcon(const NotifyTrayIcon&) = delete;
    NotifyTrayIcon& operator=(const NotifyTrayIcon&) = delete;

    ShellResult<void> set_menu(Menu menu) override;

    // The owner window that receives the icon's messages and owns the popup menu.
    [[nodiscard]] HWND owner_window() const { return window_; }

private:
    explicit NotifyTrayIcon(Win32UiQueue& ui, TrayIconSpec spec) : ui_(ui), spec_(std::move(spec)) {}
    std::expected<void, std::string> add(const std::wstring& tooltip);
    void open_menu();
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    Win32UiQueue& ui_;
    TrayIconSpec spec_;  // the menu is read and replaced on the UI thread only
    HWND window_ = nullptr;
    HICON icon_ = nullptr;
    bool added_ = false;
};

// A Windows icon of an RGBA image; nothing when the image is empty or malformed.
HICON icon_of_image(const RgbaImage& image);

}  // namespace zarvi::platform::windows
