#pragma once

#include <chrono>
#include <optional>

namespace zarvi::platform {

// What a window's first frame at a show is. Without accelerated compositing a web view
// keeps a copy of its page (its backing store) only while shown and for a while after a
// hide; the first draw without one asks the web process for a new copy and blocks the UI
// thread until it comes, for up to 500 ms. At the first show of a window (its page loaded
// while hidden, never drawn) and at a show after a longer hide, the first frame is a stand-in
// that asks nothing of the web process; the page's own paint follows as the next frame, or a
// draw is asked for after `page_paint_wait` if none came.
struct FirstFrame {
    using Clock = std::chrono::steady_clock;

    // WebKit drops a hidden view's backing store 2 s after the hide at the soonest.
    static constexpr std::chrono::milliseconds backing_store_kept{2000};
    // How long the stand-in waits for the page's own paint before the view is drawn as WebKit
    // draws it.
    static constexpr std::chrono::milliseconds page_paint_wait{100};

    // Whether the show at `now` begins with the stand-in; `hidden_at` is the window's last
    // hide, none before its first show.
    [[nodiscard]] static bool stand_in_first(std::optional<Clock::time_point> hidden_at, Clock::time_point now) {
        return !hidden_at || now - *hidden_at >= backing_store_kept;
    }
};

}  // namespace zarvi::platform
