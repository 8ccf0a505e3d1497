/*
 * Recognises double Ctrl+C and Alt+Space in the keyboard event stream and brings up the main
 * window. The listener thread passes each event to hotkey_callback, which updates the HotkeyState
 * under its mutex and decides whether the event is passed on. A recognised gesture is spawned on
 * the worker pool, so clipboard and window work never runs in the hook callback. The handlers then
 * check the AppState switches themselves, which means that a disabled gesture is still recognised
 * and, for Alt+Space, still consumed.
 */
#include "services/hotkey/hotkey_listener.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/app_state.hpp"
#include "app/window_placement.hpp"
#include "runtime/task_pool.hpp"
#include "services/logger/logger.hpp"
#include "util/text.hpp"

namespace zarvi::hotkey {
namespace {

using platform::InputEvent;
using platform::InputKind;
using platform::Key;

bool is_alt(Key k) { return k == Key::left_alt || k == Key::right_alt; }
bool is_ctrl(Key k) { return k == Key::left_ctrl || k == Key::right_ctrl; }
bool is_meta(Key k) { return k == Key::left_meta || k == Key::right_meta; }

const char* bool_text(bool b) { return b ? "true" : "false"; }

// Digits of `fraction` (which has `width` decimal places) with trailing zeros dropped.
std::string fraction_digits(std::uint64_t fraction, int width) {
    // Filled from the right so that leading zeros survive: 50'000'000 with width 9 becomes
    // "050000000" and then "05". A zero fraction ends up empty, and the caller then leaves out the
    // point.
    std::string digits(static_cast<std::size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

void place_on_cursor_monitor_or_current(platform::Shell& app, platform::Window& window) {
    // The monitor under the cursor is preferred; the window's current monitor is only the fallback
    // when that placement fails.
    if (auto placed = app::place_window_on_cursor_monitor(app, window); !placed) {
        log("ERROR", "窗口居中失败: " + placed.error());
        (void)app::place_window_on_current_monitor(window);
    }
}

void show_and_focus_logged(platform::Window& window) {
    if (auto shown = window.show()) {
        log("INFO", "主窗口显示成功");
    } else {
        log("ERROR", "主窗口显示失败: " + shown.error());
    }
    // Focus is requested even when show failed; both failures are logged and neither stops the
    // caller.
    if (auto focused = window.set_focus()) {
        log("DEBUG", "主窗口获得焦点");
    } else {
        log("ERROR", "主窗口获取焦点失败: " + focused.error());
    }
}

}  // namespace

std::string format_elapsed(std::chrono::nanoseconds elapsed) {
    // A negative duration counts as zero and prints as "0ns".
    const auto ns = static_cast<std::uint64_t>(elapsed.count() < 0 ? 0 : elapsed.count());
    struct Unit {
        std::uint64_t size;
        int width;
        const char* name;
    };
    // Units run from large to small and the first that fits wins. 312'500'000 ns is below one
    // second, so it is split by 1'000'000 into 312 and 500'000, giving "312.5ms".
    for (const Unit unit : {Unit{1'000'000'000, 9, "s"}, Unit{1'000'000, 6, "ms"}, Unit{1'000, 3, "µs"}}) {
        if (ns >= unit.size) {
            std::string text = std::to_string(ns / unit.size);
            const auto fraction = fraction_digits(ns % unit.size, unit.width);
            if (!fraction.empty()) text += "." + fraction;
            return text + unit.name;
        }
    }
    return std::to_string(ns) + "ns";
}

bool is_double_press(std::optional<MonotonicTime> last, MonotonicTime now) {
    // No earlier C press on record means that this one can only be the first.
    if (!last) return false;
    // A time that is not after the last one gives zero, which the lower bound below rejects.
    const auto elapsed = now > *last ? std::chrono::duration_cast<std::chrono::nanoseconds>(now - *last)
                                     : std::chrono::nanoseconds::zero();
    log("DEBUG", "距离上次Ctrl+C时间: " + format_elapsed(elapsed));
    using namespace std::chrono_literals;
    return elapsed >= 100ms && elapsed <= 500ms;
}

// Modifier flags follow press and release events, and the gesture keys are judged against them.
// The lock covers the whole step, so flags and time stamp change together. Only the Space of a
// recognised Alt+Space returns nothing; Ctrl+C is passed on, so the copy itself can still take
// place.
std::optional<InputEvent> hotkey_callback(HotkeyState& state, const GestureSink& sink, const InputEvent& event,
                                          MonotonicTime now) {
    std::lock_guard lock(state.mutex);
    if (event.kind == InputKind::key_release) {
        if (is_alt(event.key)) {
            log("DEBUG", "Alt键释放");
            state.alt_down = false;
        } else if (is_ctrl(event.key)) {
            log("DEBUG", "Ctrl键释放，重置双击状态");
            state.ctrl_down = false;
            // Both C presses must fall within one hold of Ctrl; letting go in between starts the
            // count afresh.
            state.last_copy_at.reset();
        } else if (is_meta(event.key)) {
            state.meta_down = false;
        }
        return event;
    }
    if (event.kind != InputKind::key_press) return event;

    if (is_alt(event.key)) {
        log("DEBUG", "Alt键按下");
        state.alt_down = true;
    } else if (is_ctrl(event.key)) {
        log("DEBUG", "Ctrl键按下");
        state.ctrl_down = true;
    } else if (is_meta(event.key)) {
        state.meta_down = true;
    } else if (event.key == Key::space) {
        // Space without Alt is ordinary typing and leaves the double-copy state untouched.
        if (!state.alt_down) return event;
        log("INFO", "检测到 Alt+Space 快捷键！");
        // With the flag cleared, a further Space passes through until another Alt press arrives.
        state.alt_down = false;
        state.last_copy_at.reset();
        // An empty sink function is skipped, yet the event is consumed all the same.
        if (sink.on_alt_space) runtime::spawn(sink.on_alt_space);
        return std::nullopt;
    } else if (event.key == Key::c) {
        log("DEBUG", std::string("检测到C键按下，当前Ctrl状态: ") + bool_text(state.ctrl_down));
        if (!state.ctrl_down) {
            log("DEBUG", "没有Ctrl键，清空双击状态");
            state.last_copy_at.reset();
        } else if (is_double_press(state.last_copy_at, now)) {
            log("INFO", "检测到双击 Ctrl+C！触发翻译...");
            // Clearing the stamp keeps a third C from pairing with the second. With ctrl_down
            // cleared as well, the next gesture needs a new Ctrl press event.
            state.last_copy_at.reset();
            state.ctrl_down = false;
            log("DEBUG", "强制重置Ctrl状态，防止窗口弹出后状态残留");
            if (sink.on_double_copy) runtime::spawn(sink.on_double_copy);
        } else {
            log("INFO", "检测到第一次 Ctrl+C");
            // Also reached when the last C was too recent or too long ago; this press then becomes
            // the new first one. With C at 0, 60 and 300 ms, the press at 60 is too early and
            // replaces the stamp, and the one at 300 fires after 240 ms.
            state.last_copy_at = now;
        }
    }
    return event;
}

void start_hotkey_listener(const platform::AppHandle& app) {
    log("INFO", "正在启动 Windows 热键监听器...");
    // Shared ownership keeps the state alive after this function returns, and lets the callback be
    // copied although a mutex cannot be.
    auto state = std::make_shared<HotkeyState>();
    try {
        std::thread([app, state] {
            log("INFO", "Windows 热键监听线程已启动");
            GestureSink sink{
                [app] { handle_double_copy(app); },
                [app] { handle_alt_space(app); },
            };
            auto result = app->keyboard_hook().run(
                [state, sink](const platform::InputEvent& event) { return hotkey_callback(*state, sink, event); });
            if (!result) log("ERROR", "Windows 热键监听出错: " + result.error());
        }).detach();
    } catch (const std::system_error& e) {
        // Failing to create the thread ends the process; an error from the hook itself is only
        // logged, and the thread ends.
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        std::abort();
    }
}

void handle_double_copy(const platform::AppHandle& app) {
    auto state = app->state().try_get<AppState>();
    if (!state) return;
    if (!state->double_copy_enabled.get()) {
        log("DEBUG", "双击复制翻译已禁用，跳过");
        return;
    }
    log("INFO", "检测到双击复制！开始处理主窗口显示...");
    log("DEBUG", "正在读取剪贴板内容...");
    auto clipboard = app->read_clipboard_text();
    if (!clipboard) {
        log("ERROR", "读取剪贴板失败: " + clipboard.error());
        return;
    }
    const std::string& text = *clipboard;
    log("INFO", "剪贴板内容读取成功，长度: " + std::to_string(text::char_count(text)) + " 字符");
    // Only a test: text that passes is sent to the window untrimmed. Blank text leaves the window
    // as it is.
    if (text::is_blank(text)) {
        log("INFO", "跳过：剪贴板内容为空或仅包含空白字符");
        return;
    }
    log("DEBUG", "正在获取主窗口...");
    auto window = app->window("main");
    if (!window) {
        log("ERROR", "无法获取主窗口！窗口可能未创建或已销毁");
        return;
    }
    log("INFO", "成功获取到主窗口");

    const bool pinned = is_main_pinned(state->main_pinned);
    const bool busy = state->translation_service->sessions.has_active_session();
    log("DEBUG", std::string("主窗口状态 - 固定: ") + bool_text(pinned) + ", 加载中: " + bool_text(busy));
    // A pinned window or a running translation keeps the window where it is, but it is still
    // shown, focused and sent the new text.
    if (pinned || busy) {
        log("INFO", "主窗口已固定或加载中，保持当前位置");
    } else {
        place_on_cursor_monitor_or_current(*app, *window);
        log("INFO", "主窗口固定显示在当前屏幕顶部 5% 处居中");
    }

    log("DEBUG", "正在显示主窗口...");
    show_and_focus_logged(*window);

    using namespace std::chrono_literals;
    // Delays the event by 50 ms after the show and focus calls. Only the pool worker waits here,
    // not the hook thread.
    runtime::sleep_for(50ms);

    log("DEBUG", "正在发送 main-show 事件...");
    if (auto sent = app->emit("main-show", text)) {
        log("INFO", "main-show 事件发送成功，文本长度: " + std::to_string(text::char_count(text)));
    } else {
        log("ERROR", "main-show 事件发送失败: " + sent.error());
    }
}

void handle_alt_space(const platform::AppHandle& app) {
    auto state = app->state().try_get<AppState>();
    if (!state) return;
    if (!state->alt_space_enabled.get()) {
        log("DEBUG", "Alt+Space 快捷键已禁用，跳过");
        return;
    }
    log("INFO", "检测到 Alt+Space 快捷键！正在显示主窗口...");
    auto window = app->window("main");
    if (!window) {
        log("ERROR", "无法获取主窗口");
        return;
    }
    // Unlike the double copy, this path repositions the window without looking at the pin or at
    // running sessions, and it emits no event.
    place_on_cursor_monitor_or_current(*app, *window);
    show_and_focus_logged(*window);
}

}  // namespace zarvi::hotkey
