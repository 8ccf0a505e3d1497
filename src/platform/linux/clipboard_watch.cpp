#include "platform/linux/clipboard_watch.hpp"

#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "platform/input_clock.hpp"

namespace zarvi::platform::linux_shell {

ClipboardWatch::~ClipboardWatch() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    spans_.notify_all();
    if (wake_write_ >= 0) (void)!::write(wake_write_, "x", 1);
    if (thread_.joinable()) thread_.join();
    if (wake_read_ >= 0) ::close(wake_read_);
    if (wake_write_ >= 0) ::close(wake_write_);
}

void ClipboardWatch::watch_until(std::chrono::steady_clock::time_point until) {
    {
        std::lock_guard lock(mutex_);
        if (until <= watch_until_) return;
        watch_until_ = until;
        if (!thread_.joinable() && !stopping_ && wake_read_ < 0) {
            // Without its pipe or its thread the watch follows nothing: waits last to their
            // deadlines, and the reader reads what the clipboard holds by then.
            int ends[2];
            if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
            wake_read_ = ends[0];
            wake_write_ = ends[1];
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                return;
            }
        }
    }
    spans_.notify_all();
}

bool ClipboardWatch::wait_taken_since(const ClipboardMark& mark, std::chrono::steady_clock::time_point deadline) {
    watch_until(deadline);
    std::unique_lock lock(mutex_);
    return taken_.wait_until(lock, deadline, [&] {
        return last_taken_ms_.has_value() && at_or_after_on_input_clock(*last_taken_ms_, mark.input_time_ms);
    });
}

void ClipboardWatch::run() {
    // A watch that cannot reach the server (or finds no XFixes) follows nothing: every wait
    // then lasts to its deadline, and the reader reads what the clipboard holds by then.
    Display* display = XOpenDisplay(nullptr);
    int event_base = 0;
    int error_base = 0;
    if (display != nullptr && XFixesQueryExtension(display, &event_base, &error_base) == False) {
        XCloseDisplay(display);
        display = nullptr;
    }
    const ::Window root = display != nullptr ? DefaultRootWindow(display) : None;
    const Atom clipboard = display != nullptr ? XInternAtom(display, "CLIPBOARD", False) : None;
    std::unique_lock lock(mutex_);
    for (;;) {
        spans_.wait(lock, [&] { return stopping_ || std::chrono::steady_clock::now() < watch_until_; });
        if (stopping_ || display == nullptr) break;
        lock.unlock();
        XFixesSelectSelectionInput(display, root, clipboard, XFixesSetSelectionOwnerNotifyMask);
        XFlush(display);
        follow(display, event_base);
        XFixesSelectSelectionInput(display, root, clipboard, 0);
        // What came before the server took the request is dropped with the span.
        XSync(display, True);
        lock.lock();
    }
    lock.unlock();
    if (display != nullptr) XCloseDisplay(display);
}

void ClipboardWatch::follow(Display* display, int event_base) {
    for (;;) {
        std::chrono::steady_clock::time_point until;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            until = watch_until_;
        }
        // The events already read, then the connection; a flood of them is taken in turns
        // with a look at the clock, so that the span ends on time.
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == event_base + XFixesSelectionNotify) {
                taken_at(static_cast<std::uint32_t>(reinterpret_cast<XFixesSelectionNotifyEvent&>(event).timestamp));
            }
            if (std::chrono::steady_clock::now() >= until) break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            std::lock_guard lock(mutex_);
            if (watch_until_ <= now || stopping_) return;
            continue;  // the span grew meanwhile
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wake_read_, POLLIN, 0}};
        (void)::poll(fds, 2, static_cast<int>(left.count()));
        char drained[16];
        while (::read(wake_read_, drained, sizeof drained) > 0) {
        }
    }
}

void ClipboardWatch::taken_at(std::uint32_t server_time_ms) {
    {
        std::lock_guard lock(mutex_);
        last_taken_ms_ = server_time_ms;
    }
    taken_.notify_all();
}

}  // namespace zarvi::platform::linux_shell
