/*
 * Runs the keyboard hook on a thread of its own and turns recognised gestures into window actions.
 * The hook thread passes each event to hotkey_callback, whose sink fixes deadlines and the order
 * of gestures on the spot and leaves the slow work to pool tasks. There handle_double_copy waits
 * for the clipboard, reads it and shows its text unless a newer gesture has begun, and
 * handle_alt_space shows the empty main window. Both ask their flag first, so a disabled gesture
 * shows nothing.
 */
#include "engine/gestures/hotkey_listener.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "base/logger/logger.hpp"
#include "base/runtime/task_pool.hpp"
#include "base/util/text.hpp"

namespace zarvi::hotkey {

void start_hotkey_listener(const platform::AppHandle& app, GestureFlags flags, GestureActions actions) {
    log("INFO", "正在启动 Windows 热键监听器...");
    // Shared ownership, because the detached thread and the pool tasks go on after this function
    // has returned.
    auto state = std::make_shared<HotkeyState>();
    auto order = std::make_shared<GestureOrder>();
    try {
        std::thread([app, state, order, flags = std::move(flags), actions = std::move(actions)] {
            log("INFO", "Windows 热键监听线程已启动");
            GestureSink sink{
                [app, order, flags, actions](const platform::ClipboardMark& first_copy) {
                    // Taken on the hook thread, so time the task spends waiting in the pool counts
                    // against the deadlines.
                    const auto read_by = std::chrono::steady_clock::now() + copy_landing_limit;
                    // begin() runs here and not in the task, since pool tasks may start in a
                    // different order from the key presses.
                    const CopyRead read{first_copy, read_by, read_by + clipboard_answer_limit, order, order->begin()};
                    runtime::spawn([app, flags, actions, read] { handle_double_copy(*app, flags, actions, read); });
                },
                [app, order, flags, actions] {
                    // The result is not needed: beginning a newer gesture is enough to make a
                    // double copy still reading the clipboard give up its text.
                    order->begin();
                    runtime::spawn([app, flags, actions] {
                        // A disabled gesture brings up no window: nothing to hold the keys for.
                        if (!flags.alt_space_enabled.get()) app->keyboard_hook().release_held_keys();
                        handle_alt_space(flags, actions);
                    });
                },
                [app](std::uint32_t time_ms) {
                    // The two times come from different clocks: `time_ms` from the input source,
                    // the end of the watch from the steady clock.
                    return app->mark_clipboard(time_ms, std::chrono::steady_clock::now() + copy_watch_span);
                },
                [app](std::uint32_t time_ms) { app->note_user_action(time_ms); },
            };
            auto on_grab = [actions](platform::AltSpaceGrab grab) {
                const bool held = grab == platform::AltSpaceGrab::held_elsewhere;
                log(held ? "ERROR" : "INFO", std::string(held ? alt_space_held_text : alt_space_regained_text));
                if (actions.alt_space_held_elsewhere) actions.alt_space_held_elsewhere(held);
            };
            auto result = app->keyboard_hook().run(
                [state, sink](const platform::InputEvent& event) { return hotkey_callback(*state, sink, event); },
                on_grab);
            // Once run returns, the thread ends and the gestures with it; nothing here starts the
            // hook again.
            if (!result) log("ERROR", "Windows 热键监听出错: " + result.error());
        }).detach();
    } catch (const std::system_error& e) {
        // std::thread throws when the system cannot start a thread. The program then ends instead
        // of running on without its hotkeys.
        std::fprintf(stderr, "failed to spawn thread: %s\n", e.what());
        std::abort();
    }
}

void handle_double_copy(platform::Shell& app, const GestureFlags& flags, const GestureActions& actions,
                        const CopyRead& read) {
    // Asked before the clipboard is touched, so a disabled gesture neither waits nor reads.
    if (!flags.double_copy_enabled.get()) {
        log("DEBUG", "双击复制翻译已禁用，跳过");
        return;
    }
    log("INFO", "检测到双击复制！开始处理主窗口显示...");
    log("DEBUG", "正在读取剪贴板内容...");
    // Nothing taken the clipboard by the limit: what it holds is read, as before.
    (void)app.wait_clipboard_taken_since(read.since, read.read_by);
    // A default-constructed time point means that the caller set no deadline; the limit then
    // counts from now, after the wait above.
    const auto answer_by =
        read.answer_by != std::chrono::steady_clock::time_point{}
            ? read.answer_by
            : std::chrono::steady_clock::now() + clipboard_answer_limit;
    auto clipboard = app.read_clipboard_text(answer_by);
    // A text that came in time but reached this task late (a busy machine) is as late.
    if (clipboard && std::chrono::steady_clock::now() > answer_by) {
        // Turned into a failure so that late text takes the same way out as a failed read.
        clipboard = std::unexpected(std::string(platform::clipboard_failure::no_answer));
    }
    if (!clipboard) {
        log("ERROR", "读取剪贴板失败: " + clipboard.error());
        return;
    }
    // Tested after the wait and the read, as a newer gesture may have begun during either. Without
    // an `order` the test is skipped.
    if (read.order && !read.order->is_latest(read.gesture)) {
        log("INFO", "跳过：读取剪贴板期间有了更新的快捷键操作");
        return;
    }
    const std::string& text = *clipboard;
    log("INFO", "剪贴板内容读取成功，长度: " + std::to_string(text::char_count(text)) + " 字符");
    if (text::is_blank(text)) {
        log("INFO", "跳过：剪贴板内容为空或仅包含空白字符");
        return;
    }
    // The text is passed on as read, with any blanks at its ends.
    actions.show_main_with_text(text);
}

void handle_alt_space(const GestureFlags& flags, const GestureActions& actions) {
    if (!flags.alt_space_enabled.get()) {
        log("DEBUG", "Alt+Space 快捷键已禁用，跳过");
        return;
    }
    log("INFO", "检测到 Alt+Space 快捷键！正在显示主窗口...");
    actions.show_main_empty();
}

}  // namespace zarvi::hotkey
