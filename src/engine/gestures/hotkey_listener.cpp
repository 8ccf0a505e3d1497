#include "engine/gestures/hotkey_listener.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "app/app_state.hpp"
#include "app/window_placement.hpp"
#include "base/logger/logger.hpp"
#include "base/runtime/task_pool.hpp"
#include "base/util/text.hpp"

namespace zarvi::hotkey {
namespace {

const char* flag_text(bool b) { return b ? "true" : "false"; }

void place_on_cursor_monitor_or_current(platform::Shell& app, platform::Window& window) {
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
    if (auto focused = window.set_focus()) {
        log("DEBUG", "主窗口获得焦点");
    } else {
        log("ERROR", "主窗口获取焦点失败: " + focused.error());
    }
}

}  // namespace

void start_hotkey_listener(const platform::AppHandle& app) {
    log("INFO", "正在启动 Windows 热键监听器...");
    auto state = std::make_shared<HotkeyState>();
    try {
        std::thread([app, state] {
            log("INFO", "Windows 热键监听线程已启动");
            GestureSink sink{
                [app] { runtime::spawn([app] { handle_double_copy(app); }); },
                [app] { runtime::spawn([app] { handle_alt_space(app); }); },
            };
            auto result = app->keyboard_hook().run(
                [state, sink](const platform::InputEvent& event) { return hotkey_callback(*state, sink, event); });
            if (!result) log("ERROR", "Windows 热键监听出错: " + result.error());
        }).detach();
    } catch (const std::system_error& e) {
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
    log("DEBUG", std::string("主窗口状态 - 固定: ") + flag_text(pinned) + ", 加载中: " + flag_text(busy));
    if (pinned || busy) {
        log("INFO", "主窗口已固定或加载中，保持当前位置");
    } else {
        place_on_cursor_monitor_or_current(*app, *window);
        log("INFO", "主窗口固定显示在当前屏幕顶部 5% 处居中");
    }

    log("DEBUG", "正在显示主窗口...");
    show_and_focus_logged(*window);

    using namespace std::chrono_literals;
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
    place_on_cursor_monitor_or_current(*app, *window);
    show_and_focus_logged(*window);
}

}  // namespace zarvi::hotkey
