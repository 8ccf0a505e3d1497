#include "platform/linux/reshow_paint.hpp"

#include <chrono>

namespace zarvi::platform::linux_shell {
namespace {

using Clock = std::chrono::steady_clock;

// WebKit drops a hidden view's backing store 10 s after the hide (shows after hides of 5 and
// 9 s paint from it in 15 to 30 ms, after 11 s they wait for a new one); a little less here,
// as its timer starts after this side noted the hide. Shorter hides keep WebKit's own
// first frame, which is the page as it was.
constexpr auto backing_store_kept = std::chrono::seconds(9);
// How long the background stands in before the view is drawn as WebKit draws it.
constexpr guint page_paint_wait_ms = 100;

struct ReshowPaint {
    WebKitWebView* view = nullptr;
    Clock::time_point hidden_at{};
    bool background_first = false;
    guint fallback_source = 0;
};

void stop_fallback(ReshowPaint& state) {
    if (state.fallback_source != 0) g_source_remove(state.fallback_source);
    state.fallback_source = 0;
}

void on_window_hide(GtkWidget*, gpointer data) {
    auto* state = static_cast<ReshowPaint*>(data);
    state->hidden_at = Clock::now();
    state->background_first = false;
    stop_fallback(*state);
}

void on_window_show(GtkWidget*, gpointer data) {
    auto* state = static_cast<ReshowPaint*>(data);
    if (state->hidden_at == Clock::time_point{} || Clock::now() - state->hidden_at < backing_store_kept) return;
    state->background_first = true;
    stop_fallback(*state);
    state->fallback_source = g_timeout_add(
        page_paint_wait_ms,
        [](gpointer pending) -> gboolean {
            auto* waiting = static_cast<ReshowPaint*>(pending);
            waiting->fallback_source = 0;
            waiting->background_first = false;
            gtk_widget_queue_draw(GTK_WIDGET(waiting->view));
            return G_SOURCE_REMOVE;
        },
        state);
}

// Runs before WebKit's own draw: TRUE ends the draw there.
gboolean on_view_draw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* state = static_cast<ReshowPaint*>(data);
    if (!state->background_first) return FALSE;
    state->background_first = false;
    GdkRGBA background{};
    webkit_web_view_get_background_color(state->view, &background);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    gdk_cairo_set_source_rgba(cr, &background);
    cairo_paint(cr);
    cairo_restore(cr);
    return TRUE;
}

void free_state(gpointer data) {
    auto* state = static_cast<ReshowPaint*>(data);
    stop_fallback(*state);
    delete state;
}

}  // namespace

void paint_background_first_after_long_hide(GtkWidget* window, WebKitWebView* view) {
    auto* state = new ReshowPaint{view};
    // The state lives as long as the view; the window's handlers go with the window, which
    // holds the view.
    g_object_set_data_full(G_OBJECT(view), "zarvi-reshow-paint", state, free_state);
    g_signal_connect(window, "hide", G_CALLBACK(on_window_hide), state);
    g_signal_connect(window, "show", G_CALLBACK(on_window_show), state);
    g_signal_connect(view, "draw", G_CALLBACK(on_view_draw), state);
}

}  // namespace zarvi::platform::linux_shell
