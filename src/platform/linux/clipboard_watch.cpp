#include "platform/linux/clipboard_watch.hpp"

#include "platform/input_clock.hpp"

namespace zarvi::platform::linux_shell {

ClipboardWatch::~ClipboardWatch() {
    if (clipboard_ != nullptr && handler_ != 0) g_signal_handler_disconnect(clipboard_, handler_);
}

void ClipboardWatch::start() {
    if (clipboard_ != nullptr) return;
    clipboard_ = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    handler_ = g_signal_connect(clipboard_, "owner-change", G_CALLBACK(owner_changed), this);
}

void ClipboardWatch::owner_changed(GtkClipboard*, GdkEvent* event, gpointer self) {
    if (event == nullptr || event->type != GDK_OWNER_CHANGE) return;
    static_cast<ClipboardWatch*>(self)->taken_at(event->owner_change.time);
}

void ClipboardWatch::taken_at(std::uint32_t server_time_ms) {
    {
        std::lock_guard lock(mutex_);
        last_taken_ms_ = server_time_ms;
    }
    taken_.notify_all();
}

bool ClipboardWatch::wait_taken_since(const ClipboardMark& mark, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return taken_.wait_until(lock, deadline, [&] {
        return last_taken_ms_.has_value() && at_or_after_on_input_clock(*last_taken_ms_, mark.input_time_ms);
    });
}

}  // namespace zarvi::platform::linux_shell
