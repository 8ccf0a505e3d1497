#include "platform/linux/reshow_paint.hpp"

#include <chrono>
#include <optional>

#include "platform/linux/page_colour.hpp"
#include "platform/shell/first_frame.hpp"

namespace zarvi::platform::linux_shell {
namespace {

using Clock = FirstFrame::Clock;

struct ReshowPaint {
    WebKitWebView* view = nullptr;
    bool keep_picture = false;
    std::optional<Clock::time_point> hidden_at;  // none before the first show
    GdkRGBA colour = first_page_colour;          // the page's colour, under the picture
    bool stand_in_first = false;
    guint fallback_source = 0;
    cairo_surface_t* picture = nullptr;  // the page as it was at the hide
    GCancellable* taking = nullptr;      // the picture being taken
};

void stop_fallback(ReshowPaint& state) {
    if (state.fallback_source != 0) g_source_remove(state.fallback_source);
    state.fallback_source = 0;
}

void drop_picture(ReshowPaint& state) {
    if (state.taking != nullptr) {
        g_cancellable_cancel(state.taking);
        g_object_unref(state.taking);
        state.taking = nullptr;
    }
    if (state.picture != nullptr) cairo_surface_destroy(state.picture);
    state.picture = nullptr;
}

void picture_taken(GObject* view, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    cairo_surface_t* picture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (error != nullptr) {
        // Cancelled: the state may be gone already.
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        if (cancelled) return;
    }
    auto* state = static_cast<ReshowPaint*>(data);
    g_clear_object(&state->taking);
    if (state->picture != nullptr) cairo_surface_destroy(state->picture);
    state->picture = picture;
}

void on_window_hide(GtkWidget*, gpointer data) {
    auto* state = static_cast<ReshowPaint*>(data);
    state->hidden_at = Clock::now();
    state->stand_in_first = false;
    stop_fallback(*state);
    if (!state->keep_picture) return;
    drop_picture(*state);
    state->taking = g_cancellable_new();
    webkit_web_view_get_snapshot(state->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                                 state->taking, picture_taken, state);
}

void on_window_show(GtkWidget*, gpointer data) {
    auto* state = static_cast<ReshowPaint*>(data);
    if (!FirstFrame::stand_in_first(state->hidden_at, Clock::now())) return;
    state->stand_in_first = true;
    stop_fallback(*state);
    state->fallback_source = g_timeout_add(
        static_cast<guint>(FirstFrame::page_paint_wait.count()),
        [](gpointer pending) -> gboolean {
            auto* waiting = static_cast<ReshowPaint*>(pending);
            waiting->fallback_source = 0;
            waiting->stand_in_first = false;
            gtk_widget_queue_draw(GTK_WIDGET(waiting->view));
            return G_SOURCE_REMOVE;
        },
        state);
}

// Runs before WebKit's own draw: TRUE ends the draw there.
gboolean on_view_draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* state = static_cast<ReshowPaint*>(data);
    if (!state->stand_in_first) {
        // WebKit draws from here on: the page's own frames follow.
        if (state->picture != nullptr && gtk_widget_get_mapped(widget)) drop_picture(*state);
        return FALSE;
    }
    state->stand_in_first = false;
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    gdk_cairo_set_source_rgba(cr, &state->colour);
    cairo_paint(cr);
    if (state->picture != nullptr) {
        // The page as it was at the hide, as WebKit shows it from a backing store it kept.
        cairo_set_source_surface(cr, state->picture, 0, 0);
        cairo_paint(cr);
    }
    cairo_restore(cr);
    return TRUE;
}

void free_state(gpointer data) {
    auto* state = static_cast<ReshowPaint*>(data);
    stop_fallback(*state);
    drop_picture(*state);
    delete state;
}

}  // namespace

void paint_stand_in_first(GtkWidget* window, WebKitWebView* view, bool keep_picture) {
    auto* state = new ReshowPaint{};
    state->view = view;
    state->keep_picture = keep_picture;
    // The state lives as long as the view; the window's handlers go with the window, which
    // holds the view.
    g_object_set_data_full(G_OBJECT(view), "zarvi-reshow-paint", state, free_state);
    g_signal_connect(window, "hide", G_CALLBACK(on_window_hide), state);
    g_signal_connect(window, "show", G_CALLBACK(on_window_show), state);
    g_signal_connect(view, "draw", G_CALLBACK(on_view_draw), state);
}

void set_stand_in_colour(WebKitWebView* view, const GdkRGBA& colour) {
    if (auto* state = static_cast<ReshowPaint*>(g_object_get_data(G_OBJECT(view), "zarvi-reshow-paint"))) {
        state->colour = colour;
    }
}

}  // namespace zarvi::platform::linux_shell
