#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/clipboard.hpp"

struct _XDisplay;  // Xlib's Display

namespace zarvi::platform::linux_shell {

// Follows who takes the CLIPBOARD selection while a reader may wait for a copy still on its
// way, and only then. The X server tells each new owner (XFixes' selection notify) with its
// time, the clock of the keyboard hook's events, so a change is told apart from an input
// event's time without guessing.
//
// The watch has an X connection and a thread of its own, and asks for the notifications only
// for the spans it is given: a program that takes and drops the clipboard at full speed
// floods that connection alone, never the UI thread's, and only while a span lasts.
class ClipboardWatch {
public:
    ClipboardWatch() = default;
    ClipboardWatch(const ClipboardWatch&) = delete;
    ClipboardWatch& operator=(const ClipboardWatch&) = delete;
    ~ClipboardWatch();

    // Any thread, at once: the owners are followed from now until `until` at least.
    void watch_until(std::chrono::steady_clock::time_point until);
    // Any thread: waits until a program has taken the clipboard at or after the mark's input
    // time, or until `deadline`; the owners are followed until then.
    bool wait_taken_since(const ClipboardMark& mark, std::chrono::steady_clock::time_point deadline);

private:
    void run();
    // The watch thread, while a span lasts: hands each new owner's time to `taken_at`.
    void follow(_XDisplay* display, int event_base);
    void taken_at(std::uint32_t server_time_ms);

    std::mutex mutex_;
    std::condition_variable taken_;
    std::condition_variable spans_;
    std::optional<std::uint32_t> last_taken_ms_;  // the server's time of the latest new owner
    std::chrono::steady_clock::time_point watch_until_{};
    bool stopping_ = false;
    int wake_read_ = -1;  // a pipe that ends the thread's wait on its connection
    int wake_write_ = -1;
    std::thread thread_;  // started with the first span
};

}  // namespace zarvi::platform::linux_shell
