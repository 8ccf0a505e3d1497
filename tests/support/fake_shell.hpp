#pragma once

// The in-process test double of the desktop shell.
//
//     auto shell = std::make_shared<FakeShell>();          // starts its own UI thread
//     auto main = shell->add_window("main");               // hidden, 600x400 at (0,0), scale 1
//     shell->set_monitors({FakeShell::monitor(0, 0, 1920, 1080)});
//     main->set_geometry({.inner = {720, 400}, .monitor = shell->monitors()[0]});
//     shell->fail("main.show", "window gone");             // every later main.show fails
//     ... run the code under test with `shell` as its AppHandle ...
//     EXPECT_THAT(shell->operations(), Contains("main.set_outer_position 600,54"));
//
// Every operation, whether it succeeds or fails, is recorded in order under its name,
// followed by its arguments where it has any:
//   window operations   "<label>.show", ".hide", ".set_focus", ".unminimize", ".is_focused",
//                       ".scale_factor", ".inner_size", ".outer_size", ".outer_position",
//                       ".current_monitor", ".primary_monitor",
//                       ".set_outer_position X,Y", ".set_inner_size_logical WxH",
//                       ".set_inner_size_physical WxH", ".set_page_height H" (or "window")
//   shell operations    "cursor_position", "available_monitors", "read_clipboard_text",
//                       "emit <event> <payload as the page gets it>", "create_menu <id>,<id>,...",
//                       "create_tray_icon", "tray.set_menu <id>,<id>,...", "exit <code>",
//                       "restart"
// `fail(name, text)` makes the operation of that name (without arguments) fail with the
// text until `clear_failure(name)`; "emit <event>" fails the emits of one event only.
//
// Window operations and the other shell calls are carried out on the UI thread: called
// from another thread they are posted there and waited for; called on the UI thread
// they run at once. `post_to_ui` queues a job there. Nothing ever exits the process.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/app_events.hpp"
#include "platform/shell.hpp"

namespace zarvi::platform::fake {

namespace detail {
struct Core;
struct HookState;
}  // namespace detail

// What a fake window is like; physical pixels. The outer size is inner + frame.
//     window->set_geometry(FakeWindowGeometry{}.at(100, 900).sized(400, 500).on(monitor));
struct FakeWindowGeometry {
    PhysicalPosition position;  // outer position
    PhysicalSize inner{600, 400};
    PhysicalSize frame{0, 0};
    double scale = 1.0;
    std::optional<Monitor> monitor;  // what current_monitor() answers

    FakeWindowGeometry& at(std::int32_t x, std::int32_t y) {
        position = {x, y};
        return *this;
    }
    FakeWindowGeometry& sized(std::uint32_t width, std::uint32_t height) {
        inner = {width, height};
        return *this;
    }
    FakeWindowGeometry& framed(std::uint32_t width, std::uint32_t height) {
        frame = {width, height};
        return *this;
    }
    FakeWindowGeometry& scaled(double factor) {
        scale = factor;
        return *this;
    }
    FakeWindowGeometry& on(std::optional<Monitor> m) {
        monitor = std::move(m);
        return *this;
    }
};

class FakeWindow final : public Window {
public:
    FakeWindow(std::weak_ptr<detail::Core> core, std::string label);

    [[nodiscard]] const std::string& label() const override { return label_; }

    ShellResult<void> show() override;
    ShellResult<void> hide() override;
    ShellResult<void> set_focus() override;
    ShellResult<void> unminimize() override;
    ShellResult<bool> is_focused() override;
    ShellResult<double> scale_factor() override;
    ShellResult<PhysicalSize> inner_size() override;
    ShellResult<PhysicalSize> outer_size() override;
    ShellResult<PhysicalPosition> outer_position() override;
    ShellResult<void> set_outer_position(PhysicalPosition position) override;
    ShellResult<void> set_inner_size_logical(double width, double height) override;
    ShellResult<void> set_inner_size_physical(PhysicalSize size) override;
    ShellResult<void> set_page_height(std::optional<double> height) override;
    ShellResult<std::optional<Monitor>> current_monitor() override;
    ShellResult<std::optional<Monitor>> primary_monitor() override;

    // Test side: not recorded, no failures.
    [[nodiscard]] FakeWindowGeometry geometry() const;
    void set_geometry(FakeWindowGeometry geometry);
    [[nodiscard]] bool is_visible() const;
    [[nodiscard]] bool is_minimized() const;
    void set_minimized(bool minimized);

private:
    std::weak_ptr<detail::Core> core_;
    std::string label_;
};

// The global input source. `run` blocks on the calling thread (the listener's) until
// `stop()` or the end of the shell; events fed by the test reach the callback there.
class FakeKeyboardHook final : public KeyboardHook {
public:
    FakeKeyboardHook();
    std::expected<void, std::string> run(InputCallback callback, GrabCallback on_grab) override;

    // The next `run` returns this failure at once instead of blocking.
    void fail_install(std::string text);
    // Waits until a `run` is blocking; false on time-out.
    bool wait_until_running(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Delivers one event to the callback on the listener thread and waits for it:
    // the event passed on, or nothing when the callback consumed it. Waits up to 5 s
    // for a listener to run; throws std::runtime_error when none does.
    std::optional<InputEvent> feed(InputEvent event);
    // Tells the running listener that the grab of Alt+Space changed, on the calling thread
    // (one report or event at a time). Throws std::runtime_error when no listener runs.
    void report_grab(AltSpaceGrab grab);
    // Counts the calls; nothing is held.
    void release_held_keys() override;
    [[nodiscard]] int releases() const;
    // Every event the callback passed on so far, in order.
    [[nodiscard]] std::vector<InputEvent> passed() const;
    [[nodiscard]] int run_count() const;
    // Makes a blocking `run` return success.
    void stop();

private:
    std::shared_ptr<detail::HookState> state_;
};

class FakeShell final : public Shell, public std::enable_shared_from_this<FakeShell> {
public:
    FakeShell();
    ~FakeShell() override;
    FakeShell(const FakeShell&) = delete;
    FakeShell& operator=(const FakeShell&) = delete;

    // A monitor whose work area is its full rectangle.
    static Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                           double scale = 1.0);

    // --- Shell
    std::shared_ptr<Window> window(std::string_view label) override;
    ShellResult<CursorPosition> cursor_position() override;
    ShellResult<std::vector<Monitor>> available_monitors() override;
    ShellResult<void> emit(std::string_view event, const nlohmann::ordered_json& payload) override;
    ShellResult<std::string> read_clipboard_text(std::chrono::steady_clock::time_point answer_by) override;
    ClipboardMark mark_clipboard(std::uint32_t input_time_ms, std::chrono::steady_clock::time_point watch_until) override;
    bool wait_clipboard_taken_since(const ClipboardMark& mark, std::chrono::steady_clock::time_point deadline) override;
    ShellResult<std::unique_ptr<TrayIcon>> create_tray_icon(TrayIconSpec spec) override;
    ShellResult<Menu> create_menu(std::vector<MenuItem> items) override;
    KeyboardHook& keyboard_hook() override { return hook_; }
    void post_to_ui(std::function<void()> job) override;
    void exit(int code) override;
    void restart() override;

    // --- windows
    std::shared_ptr<FakeWindow> add_window(std::string label);
    // "main", "settings", "history", "logs", "about", "permissions".
    void add_standard_windows();
    std::shared_ptr<FakeWindow> fake_window(std::string_view label);

    // --- desktop
    void set_monitors(std::vector<Monitor> monitors);
    [[nodiscard]] std::vector<Monitor> monitors() const;
    void set_primary_monitor(std::optional<Monitor> monitor);
    void set_cursor(CursorPosition position);
    // Each text set is a new taking of the clipboard, which a wait for one sees.
    void set_clipboard_text(std::string text);
    // The program that holds the clipboard now stops answering: a read asking it waits until
    // its deadline and fails with `clipboard_failure::no_answer`, or until
    // `answer_clipboard_reads()`, when it reads what the clipboard holds then. A text set
    // meanwhile comes with a new owner, which answers the reads made after it.
    void hang_clipboard_owner();
    void answer_clipboard_reads();
    // The deadlines given to the clipboard's reads, to its waits for a copy to land and with
    // its marks (how long the owners are followed), in order.
    [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> clipboard_read_deadlines() const;
    [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> clipboard_wait_deadlines() const;
    [[nodiscard]] std::vector<std::chrono::steady_clock::time_point> clipboard_watch_spans() const;
    // The label of the window with the keyboard focus (set_focus moves it there).
    void set_focused(std::optional<std::string> label);
    [[nodiscard]] std::optional<std::string> focused() const;

    // --- failures and records
    void fail(std::string operation, std::string text);
    void clear_failure(const std::string& operation);
    [[nodiscard]] std::vector<std::string> operations() const;
    void clear_operations();
    struct Broadcast {
        std::string event;
        nlohmann::ordered_json payload;
    };
    [[nodiscard]] std::vector<Broadcast> broadcasts() const;
    // False: operations, broadcasts and clipboard deadlines are no longer kept, so that a
    // long run (a benchmark's) stays the same size; failures still apply.
    void keep_records(bool keep);
    // Called on the UI thread with each broadcast as it is made, under the shell's lock:
    // it must not call the shell.
    void on_broadcast(std::function<void(const Broadcast&)> observer);
    // The menu of the live tray icon; empty when there is none (never made, or dropped).
    [[nodiscard]] std::optional<Menu> tray_menu() const;
    [[nodiscard]] std::optional<RgbaImage> tray_image() const;
    [[nodiscard]] std::vector<int> exit_codes() const;
    [[nodiscard]] int restart_count() const;
    FakeKeyboardHook& fake_keyboard_hook() { return hook_; }

    // --- UI thread
    [[nodiscard]] bool is_ui_thread() const;
    // Runs the job on the UI thread and waits for it (at once when already there).
    void run_on_ui(const std::function<void()>& job);
    // Returns once every job posted before the call has run.
    void wait_for_ui_idle();
    // How many jobs wait for the UI thread, the one it is running not counted.
    [[nodiscard]] std::size_t queued_ui_jobs() const;

    // --- driving the application
    void set_hooks(ShellHooks hooks);
    // Calls the setup hook on the UI thread and waits for it.
    void run_setup();
    // Hands the event to the window-event hook on the UI thread; answers it as the hook
    // left it (see prevent_close).
    WindowEvent send_window_event(std::string_view label, WindowEvent event);
    // Chooses a tray menu item: the icon's menu callback runs on the UI thread.
    void click_tray_menu_item(const std::string& id);

    // A command call from the page of the window `label` (it must exist), dispatched on
    // the UI thread. Waits up to `timeout` for the answer.
    struct Invocation {
        bool found = false;                 // what the dispatcher answered
        std::optional<CommandReply> reply;  // empty: no answer in time (or not found)
        int reply_count = 0;                // answers seen when it returned; 1 is right
    };
    Invocation invoke(std::string name, std::string args_json = "{}", std::string_view label = "main",
                      std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::shared_ptr<detail::Core> core_;
    FakeKeyboardHook hook_;
};

}  // namespace zarvi::platform::fake
