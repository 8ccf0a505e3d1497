/*
 * Stands in for the platform shell in tests, with windows, monitors, clipboard, tray icon and
 * keyboard hook kept as data in memory. A shared Core guards the shell's data with `mutex` and
 * runs posted jobs in order on one UI thread. Window calls and many shell calls go through
 * Core::call, which moves to that thread, records a line and then answers a configured failure or
 * carries out the body; the setters and getters for tests just take the lock. Windows and tray
 * icons hold the Core weakly. The keyboard hook has its own state, through which feed and run pass
 * one event at a time.
 */
#include "support/fake_shell.hpp"

#include <charconv>
#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>
#include <utility>

#include "platform/shell/bridge_messages.hpp"

namespace zarvi::platform::fake {
namespace detail {

// What the live icon is made of. The id ties the record to one FakeTrayIcon, so an older icon
// object cannot touch a newer record.
struct TrayRecord {
    std::uint64_t id = 0;
    Menu menu;
    RgbaImage icon;
    std::function<void(const std::string&)> on_menu_event;
    std::function<void()> on_icon_event;
};

struct WindowState {
    bool visible = false;
    bool minimized = false;
    FakeWindowGeometry geometry;
};

// Two locks split the work: ui_mutex guards the job queue, `mutex` guards the data. Neither is
// recursive, so code that runs under `mutex`, such as the body given to call, must not use a
// method that takes it again.
struct Core {
    // The UI thread and its queue.
    std::mutex ui_mutex;
    std::condition_variable ui_cv;
    std::deque<std::function<void()>> jobs;
    bool stopping = false;
    std::thread ui;
    // Written by the UI thread before the shell's constructor returns and not changed after, so
    // on_ui() reads it without a lock.
    std::thread::id ui_id;

    // Everything the shell and its windows know; guarded by `mutex`.
    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows;
    std::map<std::string, WindowState, std::less<>> states;
    std::vector<Monitor> monitors;
    std::optional<Monitor> primary;
    CursorPosition cursor;
    std::string clipboard;
    std::uint32_t clipboard_sequence = 0;
    std::condition_variable clipboard_taken;  // also: a hung owner answers
    std::optional<std::uint32_t> hung_owner;  // the clipboard_sequence whose owner is hung
    std::vector<std::chrono::steady_clock::time_point> read_deadlines;
    std::vector<std::chrono::steady_clock::time_point> wait_deadlines;
    std::vector<std::chrono::steady_clock::time_point> watch_spans;
    std::optional<std::string> focused;
    // Error text by operation key, such as "emit" or "main.show". An entry stays until
    // clear_failure removes it.
    std::map<std::string, std::string, std::less<>> failures;
    bool keep_records = true;
    std::vector<std::string> operations;
    std::vector<FakeShell::Broadcast> broadcasts;
    // Called while `mutex` is held, so the observer must not call back into the shell for anything
    // that takes that lock.
    std::function<void(const FakeShell::Broadcast&)> on_broadcast;
    std::optional<TrayRecord> tray;
    std::uint64_t next_tray_id = 1;
    std::vector<int> exit_codes;
    int restarts = 0;
    ShellHooks hooks;

    [[nodiscard]] bool on_ui() const { return std::this_thread::get_id() == ui_id; }

    // A copy of one of the live tray icon's callbacks; empty without an icon.
    template <class Callback>
    Callback tray_callback(Callback TrayRecord::*member) {
        // The callback is copied out so that the caller can run it after the lock is released,
        // when it is free to call the shell itself.
        std::lock_guard lock(mutex);
        return tray ? (*tray).*member : Callback{};
    }

    void post(std::function<void()> job) {
        {
            std::lock_guard lock(ui_mutex);
            if (!stopping) {
                jobs.push_back(std::move(job));
                ui_cv.notify_one();
                return;
            }
        }
        job();  // the UI thread is gone: carry it out here
    }

    // Returns once the job has run. On the UI thread the job runs at once, since waiting there for
    // the queue would hang: the waiting thread is the one that empties it.
    void run_sync(const std::function<void()>& job) {
        if (on_ui()) {
            job();
            return;
        }
        std::promise<void> done;
        auto finished = done.get_future();
        post([&] {
            job();
            done.set_value();
        });
        finished.wait();
    }

    // Takes jobs in the order they were posted. The thread keeps its own pointer to the Core, so
    // the Core lives until this returns, even when a job drops the last handle to the shell.
    static void loop(const std::shared_ptr<Core>& self) {
        std::unique_lock lock(self->ui_mutex);
        for (;;) {
            self->ui_cv.wait(lock, [&] { return self->stopping || !self->jobs.empty(); });
            if (self->jobs.empty()) return;  // stopping, and everything posted has run
            auto job = std::move(self->jobs.front());
            self->jobs.pop_front();
            lock.unlock();
            job();
            // What the job captured is destroyed before the lock is taken again, as such a
            // destructor may post a job or end the shell, and both need ui_mutex.
            job = nullptr;
            lock.lock();
        }
    }

    // Under `mutex`: records the operation and answers the configured failure, if any.
    std::optional<std::string> begin(std::string record, std::string_view key, std::string_view second_key = {}) {
        // Recorded before the failure is looked up, so an operation set to fail is listed too.
        // `key` is tried before `second_key`: with both "emit" and "emit x" set, the text of
        // "emit" is answered.
        if (keep_records) operations.push_back(std::move(record));
        if (auto it = failures.find(key); it != failures.end()) return it->second;
        if (!second_key.empty()) {
            if (auto it = failures.find(second_key); it != failures.end()) return it->second;
        }
        return std::nullopt;
    }

    // Records and carries out one operation on the UI thread.
    template <class T, class Body>
    ShellResult<T> call(std::string record, std::string_view key, Body body, std::string_view second_key = {}) {
        ShellResult<T> result = std::unexpected(std::string("shell stopped"));
        run_sync([&] {
            std::lock_guard lock(mutex);
            if (auto failure = begin(std::move(record), key, second_key)) {
                result = std::unexpected(std::move(*failure));
                return;
            }
            result = body();
        });
        return result;
    }
};

// Shared by the hook and a blocked run(), so it outlives the hook object if run() is still inside.
struct HookState {
    std::mutex mutex;
    std::condition_variable changed;
    std::mutex feed_mutex;  // one fed event at a time
    bool running = false;
    bool stopped = false;
    int runs = 0;
    std::optional<std::string> install_failure;
    std::optional<InputEvent> request;
    // Needed beside `answer`, since an empty answer is a valid one: the callback let nothing
    // through.
    bool answered = false;
    std::optional<InputEvent> answer;
    std::vector<InputEvent> passed;
    GrabCallback on_grab;
    int releases = 0;
};

}  // namespace detail

namespace {

// to_chars gives the shortest text that reads back as the same number and ignores the locale:
// 400.0 becomes "400" and 0.5 becomes "0.5".
std::string number_text(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc{}) return "?";
    return std::string(buf, end);
}

// An item with an empty id between two others leaves a gap, as in "a,,b".
std::string ids_of(const std::vector<MenuItem>& items) {
    std::string out;
    for (const auto& item : items) {
        if (!out.empty()) out += ',';
        out += item.id;
    }
    return out;
}

std::uint32_t to_pixels(double v) {
    // Written as a negation so that NaN ends up here as well as zero and negative values.
    if (!(v > 0)) return 0;
    const double r = std::round(v);
    // A double too large for the target type has no defined conversion, so it is capped before the
    // cast.
    if (r >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

const std::string no_shell = "shell stopped";

class FakeTrayIcon final : public TrayIcon {
public:
    FakeTrayIcon(std::weak_ptr<detail::Core> core, std::uint64_t id) : core_(std::move(core)), id_(id) {}
    // Only the icon whose id is in the record removes it. If icon 2 has replaced icon 1,
    // destroying icon 1 leaves the record of icon 2 alone. The removal adds no line to the
    // operations.
    ~FakeTrayIcon() override {
        if (auto core = core_.lock()) {
            std::lock_guard lock(core->mutex);
            if (core->tray && core->tray->id == id_) core->tray.reset();
        }
    }
    // A call on a replaced icon is still recorded and reports success, but the live menu stays as
    // it is.
    ShellResult<void> set_menu(Menu menu) override {
        auto core = core_.lock();
        if (!core) return std::unexpected(no_shell);
        return core->call<void>("tray.set_menu " + ids_of(menu.items), "tray.set_menu",
                                [&]() -> ShellResult<void> {
                                    if (core->tray && core->tray->id == id_) core->tray->menu = std::move(menu);
                                    return {};
                                });
    }

private:
    std::weak_ptr<detail::Core> core_;
    std::uint64_t id_;
};

}  // namespace

// ---------------------------------------------------------------- FakeWindow

FakeWindow::FakeWindow(std::weak_ptr<detail::Core> core, std::string label)
    : core_(std::move(core)), label_(std::move(label)) {}

namespace {

// Records "<label>.<op>[ <args>]" and runs `body(core, state)` on the UI thread, unless
// "<label>.<op>" is set to fail.
template <class T, class Body>
ShellResult<T> window_call(const std::weak_ptr<detail::Core>& weak, const std::string& label, std::string_view op,
                           const std::string& args, Body body) {
    auto core = weak.lock();
    if (!core) return std::unexpected(no_shell);
    const std::string key = label + "." + std::string(op);
    // The state is looked up inside the body because `mutex` is held only there; a label without a
    // state gets a fresh one.
    return core->call<T>(args.empty() ? key : key + " " + args, key,
                         [&]() -> ShellResult<T> { return body(*core, core->states[label]); });
}

using detail::Core;
using detail::WindowState;

}  // namespace

ShellResult<void> FakeWindow::show() {
    return window_call<void>(core_, label_, "show", "", [](Core&, WindowState& w) -> ShellResult<void> {
        w.visible = true;
        w.minimized = false;
        return {};
    });
}

// Focus is dropped only if this window had it; the focus of another window stays.
ShellResult<void> FakeWindow::hide() {
    return window_call<void>(core_, label_, "hide", "", [this](Core& core, WindowState& w) -> ShellResult<void> {
        w.visible = false;
        if (core.focused == label_) core.focused.reset();
        return {};
    });
}

// Moves the one focus kept in the Core, so the window that had it loses it. A hidden window takes
// focus too and stays hidden.
ShellResult<void> FakeWindow::set_focus() {
    return window_call<void>(core_, label_, "set_focus", "", [this](Core& core, WindowState&) -> ShellResult<void> {
        core.focused = label_;
        return {};
    });
}

ShellResult<void> FakeWindow::unminimize() {
    return window_call<void>(core_, label_, "unminimize", "", [](Core&, WindowState& w) -> ShellResult<void> {
        w.minimized = false;
        return {};
    });
}

ShellResult<bool> FakeWindow::is_focused() {
    return window_call<bool>(core_, label_, "is_focused", "",
                             [this](Core& core, WindowState&) -> ShellResult<bool> { return core.focused == label_; });
}

ShellResult<double> FakeWindow::scale_factor() {
    return window_call<double>(core_, label_, "scale_factor", "",
                               [](Core&, WindowState& w) -> ShellResult<double> { return w.geometry.scale; });
}

ShellResult<PhysicalSize> FakeWindow::inner_size() {
    return window_call<PhysicalSize>(core_, label_, "inner_size", "",
                                     [](Core&, WindowState& w) -> ShellResult<PhysicalSize> { return w.geometry.inner; });
}

// The frame is added once per axis, so it must hold both borders: an inner width of 800 with a
// frame of 16 gives 816.
ShellResult<PhysicalSize> FakeWindow::outer_size() {
    return window_call<PhysicalSize>(core_, label_, "outer_size", "", [](Core&, WindowState& w) -> ShellResult<PhysicalSize> {
        const auto& g = w.geometry;
        return PhysicalSize{g.inner.width + g.frame.width, g.inner.height + g.frame.height};
    });
}

ShellResult<PhysicalPosition> FakeWindow::outer_position() {
    return window_call<PhysicalPosition>(
        core_, label_, "outer_position", "",
        [](Core&, WindowState& w) -> ShellResult<PhysicalPosition> { return w.geometry.position; });
}

ShellResult<void> FakeWindow::set_outer_position(PhysicalPosition position) {
    return window_call<void>(core_, label_, "set_outer_position",
                             std::to_string(position.x) + "," + std::to_string(position.y),
                             [&](Core&, WindowState& w) -> ShellResult<void> {
                                 w.geometry.position = position;
                                 return {};
                             });
}

// The record keeps the logical numbers, the state gets pixels: 333 by 101 at scale 1.5 is 499.5 by
// 151.5, and both halves round up to give 500 by 152.
ShellResult<void> FakeWindow::set_inner_size_logical(double width, double height) {
    return window_call<void>(core_, label_, "set_inner_size_logical", number_text(width) + "x" + number_text(height),
                             [&](Core&, WindowState& w) -> ShellResult<void> {
                                 const double scale = w.geometry.scale;
                                 w.geometry.inner = {to_pixels(width * scale), to_pixels(height * scale)};
                                 return {};
                             });
}

ShellResult<void> FakeWindow::set_inner_size_physical(PhysicalSize size) {
    return window_call<void>(core_, label_, "set_inner_size_physical",
                             std::to_string(size.width) + "x" + std::to_string(size.height),
                             [&](Core&, WindowState& w) -> ShellResult<void> {
                                 w.geometry.inner = size;
                                 return {};
                             });
}

// Changes no state; the record is the only trace, with "window" for an absent height.
ShellResult<void> FakeWindow::set_page_height(std::optional<double> height) {
    return window_call<void>(core_, label_, "set_page_height", height ? number_text(*height) : "window",
                             [](Core&, WindowState&) -> ShellResult<void> { return {}; });
}

// Answers what the test put into the geometry. It is not worked out from the position, so moving
// the window does not change its monitor.
ShellResult<std::optional<Monitor>> FakeWindow::current_monitor() {
    return window_call<std::optional<Monitor>>(
        core_, label_, "current_monitor", "",
        [](Core&, WindowState& w) -> ShellResult<std::optional<Monitor>> { return w.geometry.monitor; });
}

ShellResult<std::optional<Monitor>> FakeWindow::primary_monitor() {
    return window_call<std::optional<Monitor>>(
        core_, label_, "primary_monitor", "",
        [](Core& core, WindowState&) -> ShellResult<std::optional<Monitor>> { return core.primary; });
}

// Reads under the lock on the calling thread, with no record and no configured failure. Defaults
// come back once the Core is gone.
FakeWindowGeometry FakeWindow::geometry() const {
    auto core = core_.lock();
    if (!core) return {};
    std::lock_guard lock(core->mutex);
    return core->states[label_].geometry;
}

void FakeWindow::set_geometry(FakeWindowGeometry geometry) {
    auto core = core_.lock();
    if (!core) return;
    std::lock_guard lock(core->mutex);
    core->states[label_].geometry = std::move(geometry);
}

bool FakeWindow::is_visible() const {
    auto core = core_.lock();
    if (!core) return false;
    std::lock_guard lock(core->mutex);
    return core->states[label_].visible;
}

bool FakeWindow::is_minimized() const {
    auto core = core_.lock();
    if (!core) return false;
    std::lock_guard lock(core->mutex);
    return core->states[label_].minimized;
}

void FakeWindow::set_minimized(bool minimized) {
    auto core = core_.lock();
    if (!core) return;
    std::lock_guard lock(core->mutex);
    core->states[label_].minimized = minimized;
}

// ---------------------------------------------------------------- FakeKeyboardHook

FakeKeyboardHook::FakeKeyboardHook() : state_(std::make_shared<detail::HookState>()) {}

// Blocks the calling thread until stop(). Each event taken from feed is handed to the callback,
// and what the callback returns goes back to feed as the answer.
std::expected<void, std::string> FakeKeyboardHook::run(InputCallback callback, GrabCallback on_grab) {
    auto state = state_;  // `this` may go away while the listener blocks
    std::unique_lock lock(state->mutex);
    ++state->runs;
    state->on_grab = std::move(on_grab);
    if (state->install_failure) {
        auto failure = std::move(*state->install_failure);
        state->install_failure.reset();
        return std::unexpected(std::move(failure));
    }
    state->running = true;
    state->changed.notify_all();
    for (;;) {
        state->changed.wait(lock, [&] { return state->stopped || state->request.has_value(); });
        // Stopping goes before a waiting event: that event is dropped, and its feed throws because
        // no answer came.
        if (state->stopped) break;
        const InputEvent event = *state->request;
        state->request.reset();
        // The callback runs unlocked, so it may use the hook, for example release_held_keys, which
        // takes this mutex.
        lock.unlock();
        auto passed = callback(event);
        lock.lock();
        if (passed) state->passed.push_back(*passed);
        state->answer = passed;
        state->answered = true;
        state->changed.notify_all();
    }
    state->running = false;
    state->on_grab = nullptr;  // it may hold the shell that holds this hook
    state->changed.notify_all();
    return {};
}

void FakeKeyboardHook::fail_install(std::string text) {
    std::lock_guard lock(state_->mutex);
    state_->install_failure = std::move(text);
}

bool FakeKeyboardHook::wait_until_running(std::chrono::milliseconds timeout) {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->running; });
}

// Waits up to five seconds for a listener, then without a limit for the callback to answer. An
// empty result means that the callback let nothing through.
std::optional<InputEvent> FakeKeyboardHook::feed(InputEvent event) {
    auto state = state_;
    std::lock_guard one_at_a_time(state->feed_mutex);
    std::unique_lock lock(state->mutex);
    if (!state->changed.wait_for(lock, std::chrono::seconds(5), [&] { return state->running; })) {
        throw std::runtime_error("FakeKeyboardHook::feed: no listener is running");
    }
    state->answered = false;
    state->request = event;
    state->changed.notify_all();
    // The second condition ends the wait when the listener stops without answering; otherwise feed
    // would hang.
    state->changed.wait(lock, [&] { return state->answered || !state->running; });
    if (!state->answered) throw std::runtime_error("FakeKeyboardHook::feed: the listener stopped");
    state->answered = false;
    return state->answer;
}

void FakeKeyboardHook::report_grab(AltSpaceGrab grab) {
    GrabCallback on_grab;
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->changed.wait_for(lock, std::chrono::seconds(5), [&] { return state_->running; })) {
            throw std::runtime_error("FakeKeyboardHook::report_grab: no listener is running");
        }
        on_grab = state_->on_grab;
    }
    // Taken after `mutex` is released, because feed takes these two locks in the opposite order.
    // It keeps the grab report from overlapping with a fed event.
    std::lock_guard one_at_a_time(state_->feed_mutex);
    if (on_grab) on_grab(grab);
}

void FakeKeyboardHook::release_held_keys() {
    std::lock_guard lock(state_->mutex);
    ++state_->releases;
    state_->changed.notify_all();
}

int FakeKeyboardHook::releases() const {
    std::lock_guard lock(state_->mutex);
    return state_->releases;
}

std::vector<InputEvent> FakeKeyboardHook::passed() const {
    std::lock_guard lock(state_->mutex);
    return state_->passed;
}

int FakeKeyboardHook::run_count() const {
    std::lock_guard lock(state_->mutex);
    return state_->runs;
}

// The flag is not reset, so a run() started after this returns as soon as it checks it, without
// waiting for an event.
void FakeKeyboardHook::stop() {
    std::lock_guard lock(state_->mutex);
    state_->stopped = true;
    state_->changed.notify_all();
}

// ---------------------------------------------------------------- FakeShell

FakeShell::FakeShell() : core_(std::make_shared<detail::Core>()) {
    std::promise<void> started;
    auto ready = started.get_future();
    core_->ui = std::thread([core = core_, &started] {
        core->ui_id = std::this_thread::get_id();
        started.set_value();
        detail::Core::loop(core);
    });
    ready.wait();
}

FakeShell::~FakeShell() {
    // The listener is released first, then the queue is closed. The UI thread still runs the jobs
    // already posted before it ends, and jobs posted later run on the posting thread.
    hook_.stop();
    {
        std::lock_guard lock(core_->ui_mutex);
        core_->stopping = true;
    }
    core_->ui_cv.notify_all();
    if (core_->on_ui()) {
        core_->ui.detach();  // the last handle went away inside a UI job
    } else {
        core_->ui.join();
    }
    // Windows that tests still hold answer "shell stopped" from here on.
    std::lock_guard lock(core_->mutex);
    // Destroys what the hooks captured now, even if a detached UI thread still holds the Core.
    core_->hooks = {};
}

Monitor FakeShell::monitor(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height, double scale) {
    return Monitor{{x, y}, {width, height}, {x, y}, {width, height}, scale};
}

std::shared_ptr<Window> FakeShell::window(std::string_view label) { return fake_window(label); }

ShellResult<CursorPosition> FakeShell::cursor_position() {
    return core_->call<CursorPosition>("cursor_position", "cursor_position", [&]() -> ShellResult<CursorPosition> {
        return core_->cursor;
    });
}

ShellResult<std::vector<Monitor>> FakeShell::available_monitors() {
    return core_->call<std::vector<Monitor>>("available_monitors", "available_monitors",
                                             [&]() -> ShellResult<std::vector<Monitor>> { return core_->monitors; });
}

// The key "emit" makes every event fail, "emit " with a name just that event. A failed emit
// reaches neither the observer nor the list, and the observer is called even when records are off.
ShellResult<void> FakeShell::emit(std::string_view event, const nlohmann::ordered_json& payload) {
    const std::string name(event);
    return core_->call<void>(
        "emit " + name + " " + payload_text(payload), "emit",
        [&]() -> ShellResult<void> {
            FakeShell::Broadcast broadcast{name, payload};
            if (core_->on_broadcast) core_->on_broadcast(broadcast);
            if (core_->keep_records) core_->broadcasts.push_back(std::move(broadcast));
            return {};
        },
        "emit " + name);
}

// First waits on the calling thread while the owner hangs, then reads through call. The lock is
// released in between because call takes it again.
ShellResult<std::string> FakeShell::read_clipboard_text(std::chrono::steady_clock::time_point answer_by) {
    {
        std::unique_lock lock(core_->mutex);
        if (core_->keep_records) core_->read_deadlines.push_back(answer_by);
        // The read stays with the owner it began with. If owner 3 hangs and new text makes the
        // sequence 4, this wait goes on, as 3 still equals 3, while a read begun later sees 4 and
        // passes.
        const auto owner = core_->clipboard_sequence;
        if (!core_->clipboard_taken.wait_until(lock, answer_by, [&] { return core_->hung_owner != owner; })) {
            if (core_->keep_records) core_->operations.push_back("read_clipboard_text");
            return std::unexpected(std::string(clipboard_failure::no_answer));
        }
    }
    return core_->call<std::string>("read_clipboard_text", "read_clipboard_text",
                                    [&]() -> ShellResult<std::string> { return core_->clipboard; });
}

// The mark holds the current sequence, so a later wait also notices a change made before the wait
// began.
ClipboardMark FakeShell::mark_clipboard(std::uint32_t input_time_ms, std::chrono::steady_clock::time_point watch_until) {
    std::lock_guard lock(core_->mutex);
    if (core_->keep_records) core_->watch_spans.push_back(watch_until);
    return {input_time_ms, core_->clipboard_sequence};
}

// True as soon as the sequence differs from the mark: marked at 5, one set_clipboard_text makes it
// 6. False if the deadline passes first.
bool FakeShell::wait_clipboard_taken_since(const ClipboardMark& mark, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(core_->mutex);
    if (core_->keep_records) core_->wait_deadlines.push_back(deadline);
    return core_->clipboard_taken.wait_until(lock, deadline, [&] { return core_->clipboard_sequence != mark.sequence; });
}

ShellResult<std::unique_ptr<TrayIcon>> FakeShell::create_tray_icon(TrayIconSpec spec) {
    return core_->call<std::unique_ptr<TrayIcon>>(
        "create_tray_icon", "create_tray_icon", [&]() -> ShellResult<std::unique_ptr<TrayIcon>> {
            const auto id = core_->next_tray_id++;
            core_->tray = detail::TrayRecord{id, std::move(spec.menu), std::move(spec.icon),
                                             std::move(spec.on_menu_event), std::move(spec.on_icon_event)};
            return std::make_unique<FakeTrayIcon>(core_, id);
        });
}

ShellResult<Menu> FakeShell::create_menu(std::vector<MenuItem> items) {
    return core_->call<Menu>("create_menu " + ids_of(items), "create_menu",
                             [&]() -> ShellResult<Menu> { return Menu{std::move(items)}; });
}

void FakeShell::post_to_ui(std::function<void()> job) { core_->post(std::move(job)); }

// Only notes the call; the process goes on. The code is kept even when records are off, and the
// same holds for the count in restart.
void FakeShell::exit(int code) {
    std::lock_guard lock(core_->mutex);
    if (core_->keep_records) core_->operations.push_back("exit " + std::to_string(code));
    core_->exit_codes.push_back(code);
}

void FakeShell::restart() {
    std::lock_guard lock(core_->mutex);
    if (core_->keep_records) core_->operations.push_back("restart");
    ++core_->restarts;
}

// Adding a label twice gives back the same window and leaves its state as it was.
std::shared_ptr<FakeWindow> FakeShell::add_window(std::string label) {
    std::lock_guard lock(core_->mutex);
    auto& slot = core_->windows[label];
    if (!slot) {
        slot = std::make_shared<FakeWindow>(core_, label);
        core_->states[label];
    }
    return slot;
}

void FakeShell::add_standard_windows() {
    for (const char* label : {"main", "settings", "history", "logs", "about", "permissions"}) add_window(label);
}

std::shared_ptr<FakeWindow> FakeShell::fake_window(std::string_view label) {
    std::lock_guard lock(core_->mutex);
    auto it = core_->windows.find(label);
    return it == core_->windows.end() ? nullptr : it->second;
}

void FakeShell::set_monitors(std::vector<Monitor> monitors) {
    std::lock_guard lock(core_->mutex);
    core_->monitors = std::move(monitors);
}

std::vector<Monitor> FakeShell::monitors() const {
    std::lock_guard lock(core_->mutex);
    return core_->monitors;
}

void FakeShell::set_primary_monitor(std::optional<Monitor> monitor) {
    std::lock_guard lock(core_->mutex);
    core_->primary = std::move(monitor);
}

void FakeShell::set_cursor(CursorPosition position) {
    std::lock_guard lock(core_->mutex);
    core_->cursor = position;
}

// The sequence goes up even if the text is the same, so setting equal text still counts as a
// change.
void FakeShell::set_clipboard_text(std::string text) {
    {
        std::lock_guard lock(core_->mutex);
        core_->clipboard = std::move(text);
        ++core_->clipboard_sequence;
    }
    core_->clipboard_taken.notify_all();
}

// Hangs only the owner of the present text. Text set later belongs to a new sequence and can be
// read at once.
void FakeShell::hang_clipboard_owner() {
    std::lock_guard lock(core_->mutex);
    core_->hung_owner = core_->clipboard_sequence;
}

void FakeShell::answer_clipboard_reads() {
    {
        std::lock_guard lock(core_->mutex);
        core_->hung_owner.reset();
    }
    core_->clipboard_taken.notify_all();
}

std::vector<std::chrono::steady_clock::time_point> FakeShell::clipboard_read_deadlines() const {
    std::lock_guard lock(core_->mutex);
    return core_->read_deadlines;
}

std::vector<std::chrono::steady_clock::time_point> FakeShell::clipboard_wait_deadlines() const {
    std::lock_guard lock(core_->mutex);
    return core_->wait_deadlines;
}

std::vector<std::chrono::steady_clock::time_point> FakeShell::clipboard_watch_spans() const {
    std::lock_guard lock(core_->mutex);
    return core_->watch_spans;
}

void FakeShell::set_focused(std::optional<std::string> label) {
    std::lock_guard lock(core_->mutex);
    core_->focused = std::move(label);
}

std::optional<std::string> FakeShell::focused() const {
    std::lock_guard lock(core_->mutex);
    return core_->focused;
}

void FakeShell::fail(std::string operation, std::string text) {
    std::lock_guard lock(core_->mutex);
    core_->failures[std::move(operation)] = std::move(text);
}

void FakeShell::clear_failure(const std::string& operation) {
    std::lock_guard lock(core_->mutex);
    core_->failures.erase(operation);
}

std::vector<std::string> FakeShell::operations() const {
    std::lock_guard lock(core_->mutex);
    return core_->operations;
}

void FakeShell::clear_operations() {
    std::lock_guard lock(core_->mutex);
    core_->operations.clear();
}

void FakeShell::keep_records(bool keep) {
    std::lock_guard lock(core_->mutex);
    core_->keep_records = keep;
}

void FakeShell::on_broadcast(std::function<void(const Broadcast&)> observer) {
    std::lock_guard lock(core_->mutex);
    core_->on_broadcast = std::move(observer);
}

std::vector<FakeShell::Broadcast> FakeShell::broadcasts() const {
    std::lock_guard lock(core_->mutex);
    return core_->broadcasts;
}

std::optional<Menu> FakeShell::tray_menu() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->tray) return std::nullopt;
    return core_->tray->menu;
}

std::optional<RgbaImage> FakeShell::tray_image() const {
    std::lock_guard lock(core_->mutex);
    if (!core_->tray) return std::nullopt;
    return core_->tray->icon;
}

std::vector<int> FakeShell::exit_codes() const {
    std::lock_guard lock(core_->mutex);
    return core_->exit_codes;
}

int FakeShell::restart_count() const {
    std::lock_guard lock(core_->mutex);
    return core_->restarts;
}

bool FakeShell::is_ui_thread() const { return core_->on_ui(); }

void FakeShell::run_on_ui(const std::function<void()>& job) { core_->run_sync(job); }

// Jobs run in order, so once this empty one has run, everything posted before it has too. Jobs
// posted meanwhile may still be waiting.
void FakeShell::wait_for_ui_idle() {
    if (core_->on_ui()) return;
    core_->run_sync([] {});
}

// The job that is running is not counted, since the loop takes it off the queue first.
std::size_t FakeShell::queued_ui_jobs() const {
    std::lock_guard lock(core_->ui_mutex);
    return core_->jobs.size();
}

void FakeShell::set_hooks(ShellHooks hooks) {
    std::lock_guard lock(core_->mutex);
    core_->hooks = std::move(hooks);
}

// The hook is copied out and the lock released before it runs, as setup gets the shell and may
// call methods that lock. The shell must be owned by a shared_ptr for shared_from_this.
void FakeShell::run_setup() {
    std::function<void(const AppHandle&)> setup;
    {
        std::lock_guard lock(core_->mutex);
        setup = core_->hooks.setup;
    }
    if (!setup) return;
    const AppHandle self = shared_from_this();
    run_on_ui([&] { setup(self); });
}

// The handler gets the event by reference and may change it, and the changed event is returned.
// Without a handler or window it comes back as it was given.
WindowEvent FakeShell::send_window_event(std::string_view label, WindowEvent event) {
    std::function<void(const AppHandle&, Window&, WindowEvent&)> handler;
    {
        std::lock_guard lock(core_->mutex);
        handler = core_->hooks.on_window_event;
    }
    auto target = fake_window(label);
    if (!handler || !target) return event;
    const AppHandle self = shared_from_this();
    run_on_ui([&] { handler(self, *target, event); });
    return event;
}

// Does nothing without a live icon or a menu handler.
void FakeShell::click_tray_menu_item(const std::string& id) {
    if (auto handler = core_->tray_callback(&detail::TrayRecord::on_menu_event)) run_on_ui([&] { handler(id); });
}

FakeShell::Invocation FakeShell::invoke(std::string name, std::string args_json, std::string_view label,
                                        std::chrono::milliseconds timeout) {
    struct Answers {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<CommandReply> first;
        int count = 0;
    };
    // Shared with the respond callback, which may still be called after a timeout has ended this
    // function.
    auto answers = std::make_shared<Answers>();

    std::function<bool(CommandMessage)> dispatch;
    {
        std::lock_guard lock(core_->mutex);
        dispatch = core_->hooks.dispatch;
    }
    Invocation out;
    if (!dispatch) return out;

    CommandMessage message;
    message.name = std::move(name);
    message.args_json = std::move(args_json);
    message.window = fake_window(label);
    message.app = shared_from_this();
    message.respond = [answers](CommandReply reply) {
        std::lock_guard lock(answers->mutex);
        // The first reply is kept; later ones are only counted, so a double answer shows in
        // reply_count.
        if (answers->count++ == 0) answers->first = std::move(reply);
        answers->arrived.notify_all();
    };
    run_on_ui([&] { out.found = dispatch(std::move(message)); });

    std::unique_lock lock(answers->mutex);
    // A command that was not found is not waited for. The count covers the replies that came in up
    // to this point.
    if (out.found) answers->arrived.wait_for(lock, timeout, [&] { return answers->count > 0; });
    out.reply = answers->first;
    out.reply_count = answers->count;
    return out;
}

}  // namespace zarvi::platform::fake
