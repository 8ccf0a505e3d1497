/*
 * Connects the keyboard gestures to the main window. The entry points at the end fetch the
 * services from the shell's state and pass the gesture code the current flags and a set of
 * actions. Those actions lead back here, to place, show and focus the window and, for copied text,
 * to send the page an event. Window and event failures are logged rather than returned, so a
 * failed step does not stop the ones after it.
 */
#include "app/main_window_gestures.hpp"

#include <chrono>
#include <memory>

#include "app/app_state.hpp"
#include "app/window_events.hpp"
#include "app/window_placement.hpp"
#include "base/config/window_labels.hpp"
#include "base/logger/logger.hpp"
#include "base/runtime/task_pool.hpp"
#include "base/util/text.hpp"
#include "commands/system/window_commands.hpp"

namespace zarvi::app {
namespace {

const char* bool_text(bool b) { return b ? "true" : "false"; }

// The current monitor is only the fallback when placing on the cursor's monitor fails; a failure
// of the fallback itself is ignored.
void place_on_cursor_monitor_or_current(platform::Shell& app, platform::Window& window) {
    if (auto placed = place_window_on_cursor_monitor(app, window); !placed) {
        log("ERROR", "窗口居中失败: " + placed.error());
        (void)place_window_on_current_monitor(window);
    }
}

// The showing is noted before the window is asked to show, and focus is tried even if showing
// failed.
void show_and_focus_logged(platform::Shell& app, platform::Window& window) {
    note_main_shown(app);
    if (auto shown = window.show()) {
        log("INFO", "主窗口显示成功");
    } else {
        log("ERROR", "主窗口显示失败: " + shown.error());
    }
    if (auto focused = window.set_focus()) {
        log("DEBUG", "主窗口获得焦点");
    } else {
        log("ERROR", "主窗口获取焦点失败: " + focused.error());
    }
}

hotkey::GestureFlags gesture_flags(const EngineServices& services) {
    const auto& settings = *services.settings_service;
    return {settings.double_copy_enabled, settings.alt_space_enabled};
}

// Kept where the settings page asks for it, and told to every page.
void note_alt_space_held_elsewhere(const platform::AppHandle& app, bool held) {
    // Before the shell state is registered there is no flag to set, but the event still goes out.
    auto shell = app->state().try_get<ShellState>();
    if (shell) shell->window.alt_space_held_elsewhere.set(held);
    // The task captures the handle by value, so the shell outlives the emit even if the caller has
    // let go.
    runtime::spawn([app, held] { (void)app->emit("hotkey-status-changed", commands::hotkey_status_json(held)); });
}

// The actions keep the shell alive as long as the listener holds them.
hotkey::GestureActions gesture_actions(const platform::AppHandle& app) {
    return {
        [app](const std::string& text) { show_main_with_text(*app, text); },
        [app] { show_main_empty(*app); },
        [app](bool held) { note_alt_space_held_elsewhere(app, held); },
    };
}

}  // namespace

std::size_t json_string_bytes(std::string_view text) {
    // Starts at 2 for the enclosing quotes. For the three characters a, quote and line feed the
    // count is 2 + 1 + 2 + 2 = 7.
    std::size_t bytes = 2;
    for (const char c : text) {
        switch (c) {
            case '"': case '\\': case '\b': case '\f': case '\n': case '\r': case '\t':
                bytes += 2;
                break;
            default:
                // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be
                // negative, fall below 0x20 and count as 6 instead of 1. With it, a two-byte
                // letter counts as 2.
                bytes += static_cast<unsigned char>(c) < 0x20 ? 6 : 1;  // \u00XX
        }
    }
    return bytes;
}

void show_main_with_text(platform::Shell& app, const std::string& text) {
    const std::size_t json_bytes = json_string_bytes(text);
    // The limit is 1,047,552 bytes, and a text of exactly that size is still sent. An oversized
    // one does not end the method here, because the window must be shown either way.
    const bool too_long = json_bytes > max_text_json_bytes;
    if (too_long) log("INFO", "剪贴板文本过长，未发送到页面: " + std::to_string(json_bytes) + " 字节");
    log("DEBUG", "正在获取主窗口...");
    auto window = app.window(config::window_labels::main);
    if (!window) {
        log("ERROR", "无法获取主窗口！窗口可能未创建或已销毁");
        return;
    }
    log("INFO", "成功获取到主窗口");

    auto shell = app.state().try_get<ShellState>();
    auto services = app.state().try_get<EngineServices>();
    // Missing state counts as not pinned and not busy, so the window is then placed as usual.
    const bool pinned = shell && commands::is_main_pinned(shell->window.main_pinned);
    const bool busy = services && services->translation_service->sessions.has_active_session();
    log("DEBUG", std::string("主窗口状态 - 固定: ") + bool_text(pinned) + ", 加载中: " + bool_text(busy));
    // Either condition alone keeps the window where it is; it is still shown and focused below.
    if (pinned || busy) {
        log("INFO", "主窗口已固定或加载中，保持当前位置");
    } else {
        place_on_cursor_monitor_or_current(app, *window);
        log("INFO", "主窗口固定显示在当前屏幕顶部 5% 处居中");
    }

    log("DEBUG", "正在显示主窗口...");
    show_and_focus_logged(app, *window);

    using namespace std::chrono_literals;
    // The calling thread waits here, so both events below come at least 50 ms after the show
    // request.
    runtime::sleep_for(50ms);

    if (too_long) {
        const nlohmann::ordered_json payload{{"bytes", json_bytes}, {"limit", max_text_json_bytes}};
        if (auto sent = app.emit("main-text-too-long", payload); !sent) {
            log("ERROR", "main-text-too-long 事件发送失败: " + sent.error());
        }
        // Returning here keeps main-show from following, so the page gets one event or the other.
        return;
    }
    log("DEBUG", "正在发送 main-show 事件...");
    if (auto sent = app.emit("main-show", text)) {
        log("INFO", "main-show 事件发送成功，文本长度: " + std::to_string(text::char_count(text)));
    } else {
        log("ERROR", "main-show 事件发送失败: " + sent.error());
    }
}

// Unlike the double-copy path, this one looks at neither the pin nor a running translation, so the
// window is placed each time.
void show_main_empty(platform::Shell& app) {
    auto window = app.window(config::window_labels::main);
    if (!window) {
        log("ERROR", "无法获取主窗口");
        return;
    }
    place_on_cursor_monitor_or_current(app, *window);
    show_and_focus_logged(app, *window);
}

void start_gesture_listener(const platform::AppHandle& app) {
    auto services = app->state().try_get<EngineServices>();
    // manage_app_state registers the services last, so once they are found the shell state is
    // there too.
    if (!services) return;
    hotkey::start_hotkey_listener(app, gesture_flags(*services), gesture_actions(app));
}

void handle_double_copy(const platform::AppHandle& app) {
    auto services = app->state().try_get<EngineServices>();
    if (!services) return;
    // Flags and actions are gathered anew on each call, so nothing has to be kept between
    // gestures.
    hotkey::handle_double_copy(*app, gesture_flags(*services), gesture_actions(app));
}

void handle_alt_space(const platform::AppHandle& app) {
    auto services = app->state().try_get<EngineServices>();
    if (!services) return;
    hotkey::handle_alt_space(gesture_flags(*services), gesture_actions(app));
}

}  // namespace zarvi::app
