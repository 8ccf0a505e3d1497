#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <type_traits>
#include <optional>

#include "platform/keyboard_hook.hpp"

namespace zarvi::platform::windows {

// The Key of a low-level keyboard event's virtual-key code.
Key key_of_virtual_key(DWORD virtual_key);

// What a low-level hook's message means: WM_KEYDOWN and WM_SYSKEYDOWN (a key under Alt)
// are presses, WM_KEYUP and WM_SYSKEYUP releases; nothing for any other message.
std::optional<InputKind> kind_of_key_message(WPARAM message);

// The global keyboard and mouse hooks (WH_KEYBOARD_LL, WH_MOUSE_LL) on the thread that
// calls `run`, which then waits in that thread's message loop. Each event goes to the
// callback in order; an event the callback consumes is not handed on to the next hook,
// so no other program sees it. One `run` at a time per process. A low-level hook sees
// every key before any program does, so its grab is never refused.
class LowLevelKeyboardHook final : public KeyboardHook {
public:
    std::expected<void, std::string> run(InputCallback callback, GrabCallback on_grab) override;
    // Ends a running `run` (which then removes the hooks and returns); for tests and
    // shut-down.
    void stop();
    // Whether the hooks are in place and events flow.
    [[nodiscard]] bool is_running() const { return thread_id_.load() != 0; }

private:
    std::atomic<DWORD> thread_id_{0};
};

}  // namespace zarvi::platform::windows
