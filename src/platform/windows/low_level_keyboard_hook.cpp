/*
 * Installs two system-wide input hooks, turns what they report into InputEvent values and lets one
 * callback decide whether each event travels on. The hook procedures are called on the thread that
 * installed them, while it waits for messages, so run both installs the hooks and keeps the
 * message loop going. A thread-local pointer leads the procedures to the callback, and an atomic
 * thread id lets stop reach the loop from another thread.
 */
#include "platform/windows/low_level_keyboard_hook.hpp"

#include "platform/windows/win32_error.hpp"

namespace zarvi::platform::windows {
namespace {

// The hook procedures are plain functions; they reach the callback of the thread's `run`.
thread_local const InputCallback* active_callback = nullptr;

// Answers whether the event goes on to the next hook.
bool deliver(const InputEvent& event) {
    if (active_callback == nullptr || !*active_callback) return true;
    // A result without a value means that the callback consumed the event.
    return (*active_callback)(event).has_value();
}

LRESULT CALLBACK keyboard_procedure(int code, WPARAM wparam, LPARAM lparam) {
    // Windows requires a negative code to be passed on unprocessed; only HC_ACTION carries an
    // event to look at.
    if (code == HC_ACTION) {
        const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lparam);
        if (const auto kind = kind_of_key_message(wparam)) {
            const InputEvent event{*kind, key_of_virtual_key(info->vkCode), static_cast<std::uint32_t>(info->time)};
            // A non-zero result swallows the event; CallNextHookEx is then skipped, so later hooks
            // do not get it either.
            if (!deliver(event)) return 1;
        }
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK mouse_procedure(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION) {
        const auto* info = reinterpret_cast<const MSLLHOOKSTRUCT*>(lparam);
        const InputEvent event{InputKind::mouse, Key::other, static_cast<std::uint32_t>(info->time)};
        if (!deliver(event)) return 1;
    }
    return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

struct HookRemover {
    void operator()(HHOOK hook) const { ::UnhookWindowsHookEx(hook); }
};
using UniqueHook = std::unique_ptr<std::remove_pointer_t<HHOOK>, HookRemover>;

}  // namespace

// Low-level hooks report modifiers by side, so the left and right codes are matched separately:
// 0xA5 gives right_alt, while a letter other than C gives other.
Key key_of_virtual_key(DWORD virtual_key) {
    switch (virtual_key) {
        case 0xA4: return Key::left_alt;
        case 0xA5: return Key::right_alt;
        case 0xA2: return Key::left_ctrl;
        case 0xA3: return Key::right_ctrl;
        case 0x5B: return Key::left_meta;
        case 0x5C: return Key::right_meta;
        case 0x20: return Key::space;
        case 0x43: return Key::c;
        default: return Key::other;
    }
}

std::optional<InputKind> kind_of_key_message(WPARAM message) {
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: return InputKind::key_press;
        case WM_KEYUP:
        case WM_SYSKEYUP: return InputKind::key_release;
        default: return std::nullopt;
    }
}

std::expected<void, std::string> LowLevelKeyboardHook::run(InputCallback callback, GrabCallback /*on_grab*/) {
    // The thread's message queue exists before anyone can post WM_QUIT to it.
    MSG message{};
    ::PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    const HINSTANCE module = ::GetModuleHandleW(nullptr);
    // Thread 0 hooks all threads of the desktop rather than a single one.
    UniqueHook keyboard(::SetWindowsHookExW(WH_KEYBOARD_LL, keyboard_procedure, module, 0));
    if (!keyboard) return std::unexpected("cannot install the keyboard hook (WH_KEYBOARD_LL): " + describe_last_error());
    UniqueHook mouse(::SetWindowsHookExW(WH_MOUSE_LL, mouse_procedure, module, 0));
    if (!mouse) return std::unexpected("cannot install the mouse hook (WH_MOUSE_LL): " + describe_last_error());

    // The pointer refers to run's own parameter, so it is valid only until run returns and is
    // cleared before that.
    active_callback = &callback;
    thread_id_ = ::GetCurrentThreadId();
    // The hook procedures run inside this wait; it ends only on WM_QUIT.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    // Cleared before the return, so stop posts nothing more once the loop is over; the UniqueHook
    // objects then remove the mouse hook first and the keyboard hook second.
    thread_id_ = 0;
    active_callback = nullptr;
    return {};
}

void LowLevelKeyboardHook::stop() {
    if (const DWORD thread = thread_id_.load(); thread != 0) ::PostThreadMessageW(thread, WM_QUIT, 0, 0);
}

}  // namespace zarvi::platform::windows
