#include "platform/linux/clipboard_owner_notices.hpp"

#include <memory>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "platform/linux/gtk.hpp"

namespace zarvi::platform::linux_shell {

struct ClipboardOwnerNotices::State {
    Display* display = nullptr;
    ::Window leader = None;  // the window GDK asks the notices for
    Atom clipboard = None;
    int xfixes_events = 0;
    bool turned_off = false;  // a request to stop them has gone since GTK last asked
    guint renewal = 0;        // a renewal waiting for the loop, 0 for none
    guint focus_signal = 0;
    gulong focus_hook = 0;    // sees every widget take the focus
};

namespace {

using State = ClipboardOwnerNotices::State;

void renew_now(State& state) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // Getting the clipboard may have made it, and GTK then asks for the notices again.
    state.turned_off = false;
    GdkEvent* event = gdk_event_new(GDK_OWNER_CHANGE);
    event->owner_change.window = GDK_WINDOW(g_object_ref(gdk_get_default_root_window()));
    event->owner_change.selection = GDK_SELECTION_CLIPBOARD;
    event->owner_change.reason = GDK_OWNER_CHANGE_NEW_OWNER;
    event->owner_change.time = GDK_CURRENT_TIME;
    event->owner_change.selection_time = GDK_CURRENT_TIME;
    g_signal_emit_by_name(clipboard, "owner-change", event);
    gdk_event_free(event);
}

GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto& state = *static_cast<State*>(data);
    const auto* xevent = static_cast<XEvent*>(native);
    if (xevent->type != state.xfixes_events + XFixesSelectionNotify ||
        reinterpret_cast<const XFixesSelectionNotifyEvent*>(xevent)->selection != state.clipboard) {
        return GDK_FILTER_CONTINUE;
    }
    if (!state.turned_off) {
        XFixesSelectSelectionInput(state.display, state.leader, state.clipboard, 0);
        state.turned_off = true;
    }
    return GDK_FILTER_REMOVE;
}

// A window and then its focused widget take the focus: one renewal for both, once the loop
// is done with the event.
gboolean focus_taken(GSignalInvocationHint*, guint, const GValue*, gpointer data) {
    auto& state = *static_cast<State*>(data);
    if (state.renewal == 0) {
        state.renewal = g_idle_add_full(G_PRIORITY_DEFAULT, [](gpointer pending) {
            auto& waiting = *static_cast<State*>(pending);
            waiting.renewal = 0;
            renew_now(waiting);
            return G_SOURCE_REMOVE;
        }, &state, nullptr);
    }
    return TRUE;  // stays
}

}  // namespace

ClipboardOwnerNotices::~ClipboardOwnerNotices() {
    if (state_ == nullptr) return;
    gdk_window_remove_filter(nullptr, filter, state_);
    g_signal_remove_emission_hook(state_->focus_signal, state_->focus_hook);
    if (state_->renewal != 0) g_source_remove(state_->renewal);
    delete state_;
}

void ClipboardOwnerNotices::start() {
    GdkDisplay* display = gdk_display_get_default();
    if (state_ != nullptr || display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
    int error_base = 0;
    auto state = std::make_unique<State>();
    state->display = gdk_x11_display_get_xdisplay(display);
    if (XFixesQueryExtension(state->display, &state->xfixes_events, &error_base) == False) return;
    state->leader = GDK_WINDOW_XID(gdk_display_get_default_group(display));
    state->clipboard = gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD");
    state->focus_signal = g_signal_lookup("focus-in-event", GTK_TYPE_WIDGET);
    state_ = state.release();
    gdk_window_add_filter(nullptr, filter, state_);
    state_->focus_hook = g_signal_add_emission_hook(state_->focus_signal, 0, focus_taken, state_, nullptr);
}

}  // namespace zarvi::platform::linux_shell
