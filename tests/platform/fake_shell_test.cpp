#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/runtime/task_pool.hpp"
#include "support/fake_shell.hpp"

namespace zarvi::platform::fake {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

TEST(FakeShellTest, WindowOperationsFromAWorkerWaitForTheUiThread) {
    auto shell = std::make_shared<FakeShell>();
    auto main = shell->add_window("main");

    std::promise<void> unblock;
    std::promise<void> busy;
    // A shared future can be copied into the posted job, which a plain future cannot.
    auto blocked = unblock.get_future().share();
    shell->post_to_ui([blocked, &busy] {
        busy.set_value();
        blocked.wait();
    });
    // Without this wait the blocker itself could still be in the queue, and the count of 1
    // expected below might be met by it or become 2.
    busy.get_future().wait();  // the UI thread runs the blocker: nothing is queued

    auto shown = runtime::spawn_with_handle([main] { return main->show(); });
    // The show either queues behind the busy UI thread or, run on the worker, finishes.
    while (shell->queued_ui_jobs() == 0 && !shown.is_finished()) std::this_thread::sleep_for(1ms);
    // The loop ends in either case, so this check tells them apart: a show that ran on the worker
    // would already be finished.
    EXPECT_FALSE(shown.is_finished());
    EXPECT_EQ(shell->queued_ui_jobs(), 1U);
    // The UI thread has to be released before join(), which would otherwise wait forever for a
    // show that cannot start.
    unblock.set_value();
    EXPECT_TRUE(shown.join());
    EXPECT_TRUE(main->is_visible());

    bool on_ui = false;
    // on_ui is read right after this call, so the test relies on run_on_ui returning only when the
    // job is done.
    shell->run_on_ui([&] {
        on_ui = shell->is_ui_thread();
        EXPECT_TRUE(main->hide());  // on the UI thread it runs at once
    });
    EXPECT_TRUE(on_ui);
    EXPECT_FALSE(shell->is_ui_thread());
    // The is_visible() query above leaves no entry in the log, unlike is_focused() in the next
    // test.
    EXPECT_THAT(shell->operations(), ElementsAre("main.show", "main.hide"));
}

TEST(FakeShellTest, FailuresAreRecordedAttemptsWithTheGivenText) {
    auto shell = std::make_shared<FakeShell>();
    auto main = shell->add_window("main");
    // A failure is keyed by the operation's log text: window label and call for a window, "emit"
    // and the event name for a broadcast.
    shell->fail("main.set_focus", "no focus");
    shell->fail("emit main-show", "emit refused");

    EXPECT_EQ(main->set_focus().error(), "no focus");
    // A refused set_focus leaves the focus as it was, here on no window.
    EXPECT_FALSE(shell->focused().has_value());
    EXPECT_EQ(shell->emit("main-show", "text").error(), "emit refused");
    EXPECT_TRUE(shell->emit("settings-changed", nlohmann::json{{"theme", "dark"}}));
    shell->clear_failure("main.set_focus");
    EXPECT_TRUE(main->set_focus());
    EXPECT_EQ(shell->focused(), "main");
    EXPECT_EQ(main->is_focused().value(), true);

    // main.set_focus appears twice, once for the failed attempt and once for the one after
    // clear_failure. Payloads are logged as JSON, hence the quotes around "text".
    EXPECT_THAT(shell->operations(), ElementsAre("main.set_focus", R"(emit main-show "text")",
                                                 R"(emit settings-changed {"theme":"dark"})", "main.set_focus",
                                                 "main.is_focused"));
    // Only emits that succeeded count as broadcasts: two were attempted, and the refused main-show
    // is absent.
    const auto sent = shell->broadcasts();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].event, "settings-changed");

    // The bare key "emit" matches whatever the event is; dev-mode-changed has no rule of its own
    // and still fails.
    shell->fail("emit", "all emits fail");
    EXPECT_FALSE(shell->emit("dev-mode-changed", true));
}

TEST(FakeShellTest, GeometryAndClipboard) {
    auto shell = std::make_shared<FakeShell>();
    auto w = shell->add_window("history");
    w->set_geometry(FakeWindowGeometry{}.at(10, 20).sized(400, 300).framed(2, 30).scaled(1.5));
    // The frame is added once to each dimension: 400 + 2 = 402 and 300 + 30 = 330.
    EXPECT_EQ(w->outer_size().value(), (PhysicalSize{402, 330}));
    // Logical sizes are multiplied by the scale 1.5 and rounded: 200 gives 300, and 100.4 gives
    // 150.6, so 151.
    ASSERT_TRUE(w->set_inner_size_logical(200, 100.4));
    EXPECT_EQ(w->inner_size().value(), (PhysicalSize{300, 151}));
    // The log keeps the logical numbers as they were asked for, not the physical 300 by 151.
    EXPECT_EQ(shell->operations()[1], "history.set_inner_size_logical 200x100.4");
    shell->set_clipboard_text(" copied\n");
    EXPECT_EQ(shell->read_clipboard_text(std::chrono::steady_clock::now() + std::chrono::seconds(5)).value(), " copied\n");
    EXPECT_EQ(shell->window("nope"), nullptr);
}

TEST(FakeShellTest, TrayIconLivesAsLongAsItsHandle) {
    auto shell = std::make_shared<FakeShell>();
    std::string clicked;
    bool clicked_on_ui = false;
    TrayIconSpec spec;
    spec.menu = shell->create_menu({{"show", "打开"}, {"quit", "退出"}}).value();
    spec.icon.width = 2;
    // Both results are captured by reference and read right after the click, so
    // click_tray_menu_item must have run the handler on the UI thread before it returns.
    spec.on_menu_event = [&](const std::string& id) {
        clicked = id;
        clicked_on_ui = shell->is_ui_thread();
    };
    auto tray = shell->create_tray_icon(std::move(spec));
    ASSERT_TRUE(tray);
    ASSERT_TRUE(shell->tray_menu().has_value());
    EXPECT_EQ(shell->tray_menu()->items.size(), 2u);
    EXPECT_EQ(shell->tray_image()->width, 2u);

    ASSERT_TRUE((*tray)->set_menu(Menu{{{"show", "打开"}, {"logs", "日志"}, {"quit", "退出"}}}));
    EXPECT_EQ(shell->tray_menu()->items[1].id, "logs");
    shell->click_tray_menu_item("quit");
    EXPECT_EQ(clicked, "quit");
    EXPECT_TRUE(clicked_on_ui);

    // reset() acts on the handle inside the result and destroys it, which takes the menu away. The
    // log below shows that neither the click nor this removal is recorded.
    tray->reset();
    EXPECT_FALSE(shell->tray_menu().has_value());
    EXPECT_THAT(shell->operations(), ElementsAre("create_menu show,quit", "create_tray_icon", "tray.set_menu show,logs,quit"));
}

TEST(FakeShellTest, ExitAndRestartAreOnlyRecorded) {
    auto shell = std::make_shared<FakeShell>();
    // The call returns and the test process goes on; the code only lands in exit_codes().
    shell->exit(0);
    shell->restart();
    EXPECT_THAT(shell->exit_codes(), ElementsAre(0));
    EXPECT_EQ(shell->restart_count(), 1);
}

TEST(FakeShellTest, WindowEventsReachTheHook) {
    auto shell = std::make_shared<FakeShell>();
    shell->add_window("settings");
    ShellHooks hooks;
    // The hook receives the event by reference, so setting prevent_close changes what
    // send_window_event hands back. Capturing shell by value would make the shell own itself
    // through its stored hooks.
    hooks.on_window_event = [&](const AppHandle&, Window& w, WindowEvent& e) {
        EXPECT_TRUE(shell->is_ui_thread());
        if (w.label() == "settings" && e.kind == WindowEventKind::close_requested) e.prevent_close = true;
    };
    shell->set_hooks(std::move(hooks));
    EXPECT_TRUE(shell->send_window_event("settings", {WindowEventKind::close_requested, false, false}).prevent_close);
    // Same window, other kind: the flag stays false, so it was the hook's condition that set it
    // above.
    EXPECT_FALSE(shell->send_window_event("settings", {WindowEventKind::focus_changed, false, false}).prevent_close);
}

TEST(FakeShellTest, KeyboardHookDeliversOnTheListenerThread) {
    auto shell = std::make_shared<FakeShell>();
    std::thread::id callback_thread;
    // run() keeps its thread until stop() is called, so it needs a thread beside the one that
    // feeds events.
    auto listener = std::async(std::launch::async, [&] {
        return shell->keyboard_hook().run([&](const InputEvent& e) -> std::optional<InputEvent> {
            callback_thread = std::this_thread::get_id();
            if (e.kind == InputKind::key_press && e.key == Key::space) return std::nullopt;
            return e;
        }, {});
    });
    auto& hook = shell->fake_keyboard_hook();
    // Events are fed only once run() is active, since before that there is no callback to answer
    // them.
    ASSERT_TRUE(hook.wait_until_running());

    const InputEvent space{InputKind::key_press, Key::space};
    const InputEvent c{InputKind::key_press, Key::c};
    // An empty answer means the callback swallowed the key; a returned event means it was let
    // through, and only those appear in passed().
    EXPECT_EQ(hook.feed(space), std::nullopt);
    EXPECT_EQ(hook.feed(c), c);
    EXPECT_NE(callback_thread, std::this_thread::get_id());
    EXPECT_THAT(hook.passed(), ElementsAre(c));

    // stop() has to come before get(), which waits for run() to return.
    hook.stop();
    EXPECT_TRUE(listener.get());
}

TEST(FakeShellTest, KeyboardHookCanFailToInstall) {
    auto shell = std::make_shared<FakeShell>();
    shell->fake_keyboard_hook().fail_install("keyboard hook: error 5");
    // With the install failure set, run() returns at once, so it can be called on the test's own
    // thread.
    auto result = shell->keyboard_hook().run([](const InputEvent& e) { return std::optional(e); }, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "keyboard hook: error 5");
    // The failed install still counts as a run.
    EXPECT_EQ(shell->fake_keyboard_hook().run_count(), 1);
}

TEST(FakeShellTest, WindowsOutlivingTheShellAnswerAFailure) {
    // A window does not keep its shell alive: the block below drops the last owner while this
    // pointer stays valid, and show() must then answer with a failure.
    std::shared_ptr<FakeWindow> kept;
    {
        auto shell = std::make_shared<FakeShell>();
        kept = shell->add_window("main");
    }
    EXPECT_FALSE(kept->show());
}

TEST(FakeShellTest, InvokeWithoutADispatcherFindsNothing) {
    auto shell = std::make_shared<FakeShell>();
    shell->add_window("main");
    auto got = shell->invoke("get_logs");
    EXPECT_FALSE(got.found);
    EXPECT_FALSE(got.reply.has_value());
}

}  // namespace
}  // namespace zarvi::platform::fake
