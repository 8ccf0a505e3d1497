#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/util/shared_flag.hpp"
#include "engine/gestures/gesture_recognizer.hpp"
#include "platform/shell.hpp"

namespace zarvi::hotkey {

// Whether each gesture is switched on; copies share the cells of the settings service.
struct GestureFlags {
    SharedFlag double_copy_enabled;
    SharedFlag alt_space_enabled;
};

// What the gestures do, supplied by the application: a double copy hands over the
// clipboard's text, Alt+Space asks for the main window without one. The hook tells
// whether another program holds Alt+Space (true) or it is ours again (false), on its own
// thread, so that action must return at once.
struct GestureActions {
    std::function<void(const std::string& text)> show_main_with_text;
    std::function<void()> show_main_empty;
    std::function<void(bool held_elsewhere)> alt_space_held_elsewhere;
};

inline constexpr std::string_view alt_space_held_text =
    "Alt+Space 快捷键被其他程序占用（常见的是窗口管理器的窗口菜单），释放之前无法拦截该按键，每 3 秒重试一次";
inline constexpr std::string_view alt_space_regained_text = "Alt+Space 快捷键已重新注册成功";

// Starts the detached listener thread over the shell's keyboard hook. The hook holds the
// keys typed after Alt+Space until the main window has the focus; a disabled gesture lets
// them go at once.
void start_hotkey_listener(const platform::AppHandle& app, GestureFlags flags, GestureActions actions);

// The order of the recognised gestures. A double copy whose clipboard read ends after a
// newer gesture began hands nothing on: the window belongs to the newer one.
class GestureOrder {
public:
    // A gesture begins; its number.
    std::uint64_t begin() { return latest_.fetch_add(1) + 1; }
    [[nodiscard]] bool is_latest(std::uint64_t gesture) const { return latest_.load() == gesture; }

private:
    std::atomic<std::uint64_t> latest_{0};
};

// When a double copy reads the clipboard. A browser puts the copied text there a moment
// after the key press, on a busy machine after the second C: the read waits until a
// program has taken the clipboard since the first C (`since`), and reads what is there at
// `read_by` at the latest. The owner's answer is awaited until `answer_by`; a text that
// comes later, or after a newer gesture of `order` than `gesture`, is dropped. The default
// waits for nothing and answers within the answer limit of the task's start.
struct CopyRead {
    platform::ClipboardMark since;
    std::chrono::steady_clock::time_point read_by{};
    std::chrono::steady_clock::time_point answer_by{};
    std::shared_ptr<const GestureOrder> order;
    std::uint64_t gesture = 0;
};
// How long after the second C a double copy waits for the copy to land.
inline constexpr std::chrono::milliseconds copy_landing_limit{300};
// How long after that the clipboard's owner has to hand the text over.
inline constexpr std::chrono::milliseconds clipboard_answer_limit{2000};
// From a press that may be the first of a double copy, how long the clipboard's owners are
// followed: to the latest second press and that press's landing limit.
inline constexpr std::chrono::milliseconds copy_watch_span = double_press_max + copy_landing_limit;

// A recognised double copy: reads the clipboard and hands on a text that is not blank.
void handle_double_copy(platform::Shell& app, const GestureFlags& flags, const GestureActions& actions,
                        const CopyRead& read = {});
void handle_alt_space(const GestureFlags& flags, const GestureActions& actions);

}  // namespace zarvi::hotkey
