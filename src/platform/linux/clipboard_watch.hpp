#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/clipboard.hpp"
#include "platform/linux/gtk.hpp"

namespace zarvi::platform::linux_shell {

// Follows who takes the CLIPBOARD selection, so that a reader can wait for a copy still on
// its way. GTK reports each new owner (XFixes' selection notify) as the clipboard's
// "owner-change" with the X server's time of the change: the clock of the keyboard hook's
// events, so a change is told apart from an input event's time without guessing.
class ClipboardWatch {
public:
    ClipboardWatch() = default;
    ClipboardWatch(const ClipboardWatch&) = delete;
    ClipboardWatch& operator=(const ClipboardWatch&) = delete;
    ~ClipboardWatch();

    // UI thread: starts following the default display's clipboard.
    void start();
    // Any thread.
    bool wait_taken_since(const ClipboardMark& mark, std::chrono::steady_clock::time_point deadline);

private:
    static void owner_changed(GtkClipboard* clipboard, GdkEvent* event, gpointer self);
    void taken_at(std::uint32_t server_time_ms);

    GtkClipboard* clipboard_ = nullptr;
    gulong handler_ = 0;
    std::mutex mutex_;
    std::condition_variable taken_;
    std::optional<std::uint32_t> last_taken_ms_;  // the server's time of the latest new owner
};

}  // namespace zarvi::platform::linux_shell
