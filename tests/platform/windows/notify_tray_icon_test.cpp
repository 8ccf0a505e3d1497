/*
 * Drives the tray icon as a user would: xdotool clicks the icon in wine's tray window, the test
 * reads the popup menu that opens, and a second click chooses an item. The icon lives on a UI
 * thread and reports through callbacks, whose results the test's thread polls. Menu labels are
 * compared in order with the items the icon was given, and the chosen item is recognised by its
 * id.
 */
#include "platform/windows/notify_tray_icon.hpp"

#include <windows.h>

#include <mutex>

#include <gtest/gtest.h>

#include "child_roles.hpp"
#include "platform/windows/wide_text.hpp"
#include "test_support.hpp"

namespace zarvi::platform::windows {
namespace {

using namespace zarvi::windows_tests;

RgbaImage square_icon() {
    RgbaImage image;
    image.width = image.height = 16;
    // Four values per pixel, the last one opaque alpha, so 16 x 16 pixels make 1,024 values.
    for (int i = 0; i < 16 * 16; ++i) image.pixels.insert(image.pixels.end(), {0x20, 0x80, 0xE0, 0xFF});
    return image;
}

// The order matters, since tests compare the labels shown with this list: the log entry goes just
// before the last item.
std::vector<MenuItem> tray_items(bool logs) {
    std::vector<MenuItem> items = {{"show", "打开翻译窗口 (Alt+Space)"}, {"settings", "打开设置"}, {"history", "历史"}, {"about", "关于"}};
    if (logs) items.push_back({"logs", "日志"});
    items.push_back({"quit", "退出"});
    return items;
}

// The popup menu that is open on the desktop, once it is.
HWND open_menu_window() {
    HWND menu = nullptr;
    eventually([&] {
        // The system's own window class for popup menus, so no title is needed to find one. If
        // none appears in time, the caller gets null.
        menu = ::FindWindowW(L"#32768", nullptr);
        return menu != nullptr && ::IsWindowVisible(menu);
    });
    return menu;
}

class DesktopTray : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui_);
        TrayIconSpec spec;
        spec.icon = square_icon();
        spec.menu.items = tray_items(false);
        // The callbacks record what the test's thread reads, hence the mutex for the ids and an
        // atomic for the count.
        spec.on_menu_event = [this](const std::string& id) {
            std::lock_guard lock(mutex_);
            chosen_.push_back(id);
        };
        spec.on_icon_event = [this] { ++icon_events_; };
        auto tray = NotifyTrayIcon::create(ui_.queue(), std::move(spec), L"Zarvi Translator");
        ASSERT_TRUE(tray) << tray.error();
        tray_ = std::move(*tray);
    }

    // Clicks our icon in wine's tray window with the mouse button, then the menu item with
    // the label; answers the labels the menu showed.
    std::vector<std::string> click(const char* button, const std::string& label) {
        // %1 is the first window the search found, so the click lands 10 pixels right of and below
        // that window's corner. Button 1 is the left one, 3 the right one.
        const auto clicked = run_host({"/usr/bin/xdotool", "search", "--sync", "--name", "^Wine System Tray$",
                                       "mousemove", "--window", "%1", "10", "10", "click", button});
        EXPECT_EQ(clicked.exit_code, 0);
        const HWND menu_window = open_menu_window();
        if (menu_window == nullptr) {
            ADD_FAILURE() << "no menu opened";
            return {};
        }
        // Only the popup's window can be found from outside; this message asks it for the menu
        // handle that the item functions need.
        const auto menu = reinterpret_cast<HMENU>(::SendMessageW(menu_window, MN_GETHMENU, 0, 0));
        std::vector<std::string> labels;
        RECT target{};
        for (int i = 0; i < ::GetMenuItemCount(menu); ++i) {
            wchar_t text[128] = {};
            ::GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            labels.push_back(to_utf8(text).value_or("?"));
            // Without a window given, the rectangle of a popup's item comes in screen coordinates,
            // as the mouse move below needs. An item from 100 to 220 is clicked at 160.
            if (labels.back() == label) ::GetMenuItemRect(nullptr, menu, static_cast<UINT>(i), &target);
        }
        const auto chose = run_host({"/usr/bin/xdotool", "mousemove", std::to_string((target.left + target.right) / 2),
                                     std::to_string((target.top + target.bottom) / 2), "click", "1"});
        EXPECT_EQ(chose.exit_code, 0);
        return labels;
    }

    std::vector<std::string> chosen() {
        std::lock_guard lock(mutex_);
        return chosen_;
    }

    UiThread ui_;
    // Declared after the UI thread, so it is destroyed while that thread's message loop still
    // runs.
    std::unique_ptr<NotifyTrayIcon> tray_;
    std::mutex mutex_;
    std::vector<std::string> chosen_;
    std::atomic<int> icon_events_{0};
};

std::vector<std::string> labels_of(const std::vector<MenuItem>& items) {
    std::vector<std::string> labels;
    for (const auto& item : items) labels.push_back(item.label);
    return labels;
}

TEST_F(DesktopTray, AClickOpensTheMenuAndAChosenItemReportsItsId) {
    EXPECT_EQ(click("3", "历史"), labels_of(tray_items(false)));
    // The choice is reported some time after xdotool has ended, so it is awaited.
    ASSERT_TRUE(eventually([&] { return chosen().size() == 1; }));
    EXPECT_EQ(chosen(), std::vector<std::string>{"history"});
    EXPECT_EQ(icon_events_, 1);

    // The menu of developer mode, put on the same icon; a left click opens it too.
    ASSERT_TRUE(tray_->set_menu(Menu{tray_items(true)}));
    EXPECT_EQ(click("1", "日志"), labels_of(tray_items(true)));
    ASSERT_TRUE(eventually([&] { return chosen().size() == 2; }));
    // The ids add up over both clicks, so the first choice is still there.
    EXPECT_EQ(chosen(), (std::vector<std::string>{"history", "logs"}));
    EXPECT_EQ(icon_events_, 2);
}

TEST(TrayIconImage, BecomesAnIconOnlyWhenWellFormed) {
    // The caller owns the icon and must destroy it.
    const HICON icon = icon_of_image(square_icon());
    EXPECT_NE(icon, nullptr);
    if (icon != nullptr) ::DestroyIcon(icon);
    EXPECT_EQ(icon_of_image(RgbaImage{}), nullptr);
    RgbaImage short_pixels = square_icon();
    // Leaves 1,023 of the 1,024 values that the width and height call for.
    short_pixels.pixels.pop_back();
    EXPECT_EQ(icon_of_image(short_pixels), nullptr);
}

}  // namespace
}  // namespace zarvi::platform::windows
