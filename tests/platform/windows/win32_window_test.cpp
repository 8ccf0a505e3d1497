/*
 * Drives a Win32Window against a real top-level window and compares its answers with what the
 * Win32 API reports for the same handle. The fixture creates the window through a UI thread's
 * queue, hands the handle to the wrapper and later destroys it through the same queue, while the
 * test bodies call the wrapper from the test thread. The cases that change the window show it
 * first, then set one property and read it back.
 */
#include "platform/windows/win32_window.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "desktop.hpp"
#include "test_support.hpp"

namespace zarvi::platform::windows {
namespace {

using namespace zarvi::windows_tests;

// A plain framed window on its own UI thread, as the shell's windows are.
class DesktopWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ui_);
        // A window belongs to the thread that creates it, so creation goes through the queue.
        // invoke hands back the result, so hwnd_ is set before the assertion reads it.
        hwnd_ = ui_.queue().invoke([] {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = ::DefWindowProcW;
            window_class.hInstance = ::GetModuleHandleW(nullptr);
            // Class names are shared by the whole process. From the second test on, registering
            // fails because the class is already there, and CreateWindowExW finds the earlier
            // registration.
            window_class.lpszClassName = L"ZarviTestWindow";
            ::RegisterClassExW(&window_class);
            return ::CreateWindowExW(0, L"ZarviTestWindow", L"window test", WS_OVERLAPPEDWINDOW, 100, 100, 400, 300,
                                     nullptr, nullptr, window_class.hInstance, nullptr);
        });
        ASSERT_NE(hwnd_, nullptr);
        window_ = std::make_unique<Win32Window>("main", hwnd_, ui_.queue());
    }
    void TearDown() override {
        // The wrapper goes first, while the handle it was given still names a window.
        window_.reset();
        // TearDown also runs when SetUp stopped early, so the handle may still be null.
        // DestroyWindow works only on the thread that created the window.
        if (hwnd_ != nullptr) ui_.queue().invoke([this] { ::DestroyWindow(hwnd_); });
    }

    // Declared first, so it is destroyed last, after window_, which was given its queue.
    UiThread ui_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<Win32Window> window_;
};

TEST_F(DesktopWindow, ShowHideMinimiseAndFocus) {
    EXPECT_EQ(window_->label(), "main");
    ASSERT_TRUE(window_->show());
    EXPECT_TRUE(::IsWindowVisible(hwnd_));
    ASSERT_TRUE(window_->set_focus()) << window_->set_focus().error();
    // Focus may arrive a little after the request, hence the polling. An error counts as not
    // focused yet.
    EXPECT_TRUE(eventually([&] { return window_->is_focused().value_or(false); }));

    ASSERT_TRUE(window_->minimize());
    EXPECT_TRUE(::IsIconic(hwnd_));
    ASSERT_TRUE(window_->unminimize());
    EXPECT_FALSE(::IsIconic(hwnd_));
    EXPECT_TRUE(::IsWindowVisible(hwnd_));

    ASSERT_TRUE(window_->hide());
    EXPECT_FALSE(::IsWindowVisible(hwnd_));
    ASSERT_TRUE(window_->show());
    EXPECT_TRUE(::IsWindowVisible(hwnd_));
}

TEST_F(DesktopWindow, MovesAndSizesInPhysicalPixels) {
    ASSERT_TRUE(window_->show());
    // A negative x puts the left edge to the left of the primary monitor's origin, so coordinates
    // must stay signed.
    ASSERT_TRUE(window_->set_outer_position({-20, 54}));
    EXPECT_EQ(window_->outer_position(), PhysicalPosition(-20, 54));

    ASSERT_TRUE(window_->set_inner_size_physical({720, 200}));
    EXPECT_EQ(window_->inner_size(), PhysicalSize(720, 200));
    const auto outer = window_->outer_size();
    ASSERT_TRUE(outer);
    EXPECT_GE(outer->width, 720u);  // the frame around it
    EXPECT_GT(outer->height, 200u);
    EXPECT_EQ(window_->outer_position(), PhysicalPosition(-20, 54));  // sizing does not move it

    EXPECT_EQ(window_->scale_factor(), 1.0);
    // At scale 1.0 a logical pixel is a physical one, and the width of 640.4 comes back as the
    // whole number 640.
    ASSERT_TRUE(window_->set_inner_size_logical(640.4, 100));
    EXPECT_EQ(window_->inner_size(), PhysicalSize(640, 100));

    // A taller page is the web view's business, not the window's.
    ASSERT_TRUE(window_->set_page_height(800));
    EXPECT_EQ(window_->inner_size(), PhysicalSize(640, 100));
    ASSERT_TRUE(window_->set_page_height(std::nullopt));
    EXPECT_EQ(window_->inner_size(), PhysicalSize(640, 100));
}

TEST_F(DesktopWindow, AlwaysOnTopAndBack) {
    ASSERT_TRUE(window_->show());
    auto topmost = [&] { return (::GetWindowLongPtrW(hwnd_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    ASSERT_TRUE(window_->set_always_on_top(true));
    EXPECT_TRUE(topmost());
    ASSERT_TRUE(window_->set_always_on_top(false));
    EXPECT_FALSE(topmost());
}

TEST_F(DesktopWindow, KnowsItsMonitor) {
    ASSERT_TRUE(window_->show());
    ASSERT_TRUE(window_->set_outer_position({100, 100}));
    const auto current = window_->current_monitor();
    ASSERT_TRUE(current) << current.error();
    // There are two layers: the outer result tells whether the query worked, the inner optional
    // whether a monitor was found.
    ASSERT_TRUE(current->has_value());
    EXPECT_EQ((*current)->size, (PhysicalSize{screen_width, screen_height}));
    const auto primary = window_->primary_monitor();
    ASSERT_TRUE(primary);
    EXPECT_EQ(*primary, *current);

    ASSERT_TRUE(window_->set_outer_position({5000, 5000}));  // off every monitor
    // Being on no monitor is a successful answer with an empty optional, not an error.
    const auto none = window_->current_monitor();
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->has_value());
}

TEST_F(DesktopWindow, OperationsFromAnotherThreadRunOnTheUiThread) {
    // Written on the UI thread without a lock. The invoke below returns only after the posted job
    // has run, so reading it afterwards is ordered.
    DWORD seen = 0;
    ui_.queue().post_to_ui([&seen] { seen = ::GetCurrentThreadId(); });
    const DWORD ui_thread = ui_.queue().invoke([] { return ::GetCurrentThreadId(); });
    EXPECT_EQ(seen, ui_thread);  // posted jobs run in order, before the later one
    EXPECT_NE(ui_thread, ::GetCurrentThreadId());
    EXPECT_EQ(ui_.queue().thread_id(), ui_thread);
}

}  // namespace
}  // namespace zarvi::platform::windows
