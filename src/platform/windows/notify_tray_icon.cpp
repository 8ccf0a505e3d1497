/*
 * Shows an icon in the notification area and opens a popup menu when it is clicked. The shell
 * reports clicks as a private message to a hidden window, whose procedure finds the object through
 * the window's user data, calls the icon handler and then runs the menu. Creation, menu
 * replacement and teardown all go through the UI queue, so the window, the icon and the menu items
 * are handled on the thread that owns the window. A separate conversion turns RGBA pixels into a
 * Windows icon.
 */
#include "platform/windows/notify_tray_icon.hpp"

#include <shellapi.h>

#include <cstring>
#include <vector>

#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_error.hpp"

namespace zarvi::platform::windows {
namespace {

constexpr UINT wm_tray = WM_APP + 2;
constexpr UINT icon_id = 1;
constexpr wchar_t tray_owner_class[] = L"ZarviTrayOwner";

// The shell knows an icon by its window and uID together, so adding and deleting must both start
// from this same pair.
NOTIFYICONDATAW icon_data(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = icon_id;
    return data;
}

}  // namespace

HICON icon_of_image(const RgbaImage& image) {
    const std::size_t pixels = static_cast<std::size_t>(image.width) * image.height;
    // Requires exactly four bytes per pixel, since the copy loop below indexes by pixel count
    // alone: a 16 by 16 image needs 1024 bytes.
    if (pixels == 0 || image.pixels.size() != pixels * 4) return nullptr;
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof header;
    header.bV5Width = static_cast<LONG>(image.width);
    header.bV5Height = -static_cast<LONG>(image.height);  // top row first
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    // The masks state where each channel lies in a 32-bit pixel; the V5 header is used because it
    // has a mask for alpha.
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;
    void* bits = nullptr;
    HDC screen = ::GetDC(nullptr);
    HBITMAP colour = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
    ::ReleaseDC(nullptr, screen);
    if (colour == nullptr) return nullptr;
    auto* out = static_cast<std::uint8_t*>(bits);
    // The bytes 10 20 30 FF become 30 20 10 FF. Rows of 32-bit pixels need no padding, so one
    // running index covers the whole image.
    for (std::size_t i = 0; i < pixels; ++i) {  // RGBA to BGRA
        out[i * 4 + 0] = image.pixels[i * 4 + 2];
        out[i * 4 + 1] = image.pixels[i * 4 + 1];
        out[i * 4 + 2] = image.pixels[i * 4 + 0];
        out[i * 4 + 3] = image.pixels[i * 4 + 3];
    }
    // An icon needs a mask bitmap even when its colour bitmap carries alpha.
    HBITMAP mask = ::CreateBitmap(static_cast<int>(image.width), static_cast<int>(image.height), 1, 1, nullptr);
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour;
    info.hbmMask = mask;
    // CreateIconIndirect copies both bitmaps, so they are deleted here, while the caller must
    // destroy the icon itself.
    HICON icon = ::CreateIconIndirect(&info);
    ::DeleteObject(colour);
    ::DeleteObject(mask);
    return icon;
}

std::expected<std::unique_ptr<NotifyTrayIcon>, std::string> NotifyTrayIcon::create(Win32UiQueue& ui, TrayIconSpec spec,
                                                                                   std::wstring tooltip) {
    std::unique_ptr<NotifyTrayIcon> tray(new NotifyTrayIcon(ui, std::move(spec)));
    auto added = ui.invoke([&tray, &tooltip] { return tray->add(tooltip); });
    // When add fails halfway, destroying tray undoes the part that was done.
    if (!added) return std::unexpected(added.error());
    return tray;
}

std::expected<void, std::string> NotifyTrayIcon::add(const std::wstring& tooltip) {
    // The class stays registered for the process; for a further icon the registration fails and
    // the window uses the existing class.
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = tray_owner_class;
    ::RegisterClassExW(&window_class);
    // A hidden top-level window, not a message-only one: the popup menu needs an owner
    // that can come to the foreground.
    window_ = ::CreateWindowExW(WS_EX_TOOLWINDOW, tray_owner_class, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                window_class.hInstance, this);
    if (window_ == nullptr) return std::unexpected("cannot create the tray icon's window: " + describe_last_error());

    icon_ = icon_of_image(spec_.icon);
    NOTIFYICONDATAW data = icon_data(window_);
    // Without a usable image the icon is still added, only with no picture.
    data.uFlags = NIF_MESSAGE | NIF_TIP | (icon_ != nullptr ? NIF_ICON : 0);
    data.uCallbackMessage = wm_tray;
    data.hIcon = icon_;
    wcsncpy_s(data.szTip, std::size(data.szTip), tooltip.c_str(), _TRUNCATE);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) return std::unexpected("cannot add the tray icon: " + describe_last_error());
    // Set only after the shell accepted the icon, so the destructor deletes no icon that was never
    // added.
    added_ = true;
    return {};
}

// Runs on the UI thread because a window can be destroyed only by the thread that created it. The
// shell icon goes first, as it is identified by that window.
NotifyTrayIcon::~NotifyTrayIcon() {
    ui_.invoke([this] {
        if (added_) {
            NOTIFYICONDATAW data = icon_data(window_);
            ::Shell_NotifyIconW(NIM_DELETE, &data);
        }
        if (window_ != nullptr) ::DestroyWindow(window_);
        if (icon_ != nullptr) ::DestroyIcon(icon_);
    });
}

ShellResult<void> NotifyTrayIcon::set_menu(Menu menu) {
    return ui_.invoke([this, &menu]() -> ShellResult<void> {
        spec_.menu = std::move(menu);
        return {};
    });
}

void NotifyTrayIcon::open_menu() {
    HMENU popup = ::CreatePopupMenu();
    if (popup == nullptr) return;
    // Item i has the command i + 1 (0 means that nothing was chosen).
    for (std::size_t i = 0; i < spec_.menu.items.size(); ++i) {
        // A label that is not valid UTF-8 is shown as "?" rather than skipped, which keeps
        // commands and item positions in step.
        const std::wstring label = to_wide(spec_.menu.items[i].label).value_or(L"?");
        ::AppendMenuW(popup, MF_STRING, static_cast<UINT_PTR>(i + 1), label.c_str());
    }
    POINT cursor{};
    ::GetCursorPos(&cursor);
    // Without the foreground the menu would not close when the user clicks elsewhere.
    ::SetForegroundWindow(window_);
    // TPM_RETURNCMD makes the call wait and return the chosen command instead of sending
    // WM_COMMAND.
    const auto chosen = static_cast<std::size_t>(::TrackPopupMenuEx(
        popup, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON | TPM_LEFTALIGN | TPM_BOTTOMALIGN, cursor.x, cursor.y,
        window_, nullptr));
    ::PostMessageW(window_, WM_NULL, 0, 0);
    ::DestroyMenu(popup);
    // Command 2 means items[1]. The bound is checked against the list as it stands after the menu
    // has closed.
    if (chosen == 0 || chosen > spec_.menu.items.size()) return;
    // A copy, so that the handler may replace the menu without losing the id it was given.
    const std::string id = spec_.menu.items[chosen - 1].id;
    if (spec_.on_menu_event) spec_.on_menu_event(id);
}

LRESULT CALLBACK NotifyTrayIcon::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE carries the pointer given to CreateWindowExW; it is stored for later messages.
    // The message still goes on to DefWindowProcW, whose result lets the creation continue.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == wm_tray) {
        auto* tray = reinterpret_cast<NotifyTrayIcon*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        // The low word of lparam holds the mouse message that happened on the icon.
        const UINT event = LOWORD(lparam);
        if (tray != nullptr && (event == WM_LBUTTONUP || event == WM_RBUTTONUP)) {
            if (tray->spec_.on_icon_event) tray->spec_.on_icon_event();
            tray->open_menu();
        }
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace zarvi::platform::windows
