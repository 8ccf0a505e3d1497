#include "platform/linux/copy_guard.hpp"

#include <string>

namespace zarvi::platform::linux_shell {
namespace {

// The guard's own script world: the page sees neither its listener nor its channel.
constexpr const char* guard_world = "zarvi-copy-guard";
constexpr const char* guard_channel = "zarviCopyGuard";

// Whether the document has text selected: in its focused text field, or on the page.
constexpr const char* has_selection_js = R"JS((() => {
  const active = document.activeElement;
  const field = active instanceof HTMLTextAreaElement ||
    (active instanceof HTMLInputElement && ["text", "search", "url", "tel", "email"].includes(active.type));
  if (field && active.selectionStart !== null && active.selectionStart !== active.selectionEnd) return true;
  const selection = document.getSelection();
  return selection !== null && !selection.isCollapsed && selection.toString() !== "";
})())JS";

// Tells the window once that keys reach the document, and stops a clipboard write with
// nothing to write.
constexpr const char* guard_js_template = R"JS((() => {
  const hasSelection = () => %s;
  let told = false;
  addEventListener("keydown", (event) => {
    if (!told) {
      told = true;
      webkit.messageHandlers.%s.postMessage("");
    }
    if (event.altKey) return;
    const command = event.ctrlKey || event.metaKey;
    const letter = event.key.length === 1 ? event.key.toLowerCase() : "";
    const writes = (command && (letter === "c" || letter === "x" || event.code === "KeyC" || event.code === "KeyX" ||
      event.key === "Insert")) || (event.shiftKey && !command && event.key === "Delete");
    if (writes && !hasSelection()) event.preventDefault();
  }, true);
})();)JS";

struct Guard {
    WebKitWebView* view = nullptr;
    bool document_guards = false;  // a key has reached the current document's script
};

// The Latin letter a key stands for: its own, or, under a layout whose first group holds
// another script (Cyrillic, Greek), the one of another group, as the view's shortcuts have it.
guint latin_letter(const GdkEventKey* event) {
    const guint own = gdk_keyval_to_lower(event->keyval);
    if (own >= GDK_KEY_a && own <= GDK_KEY_z) return own;
    GdkKeymapKey* keys = nullptr;
    guint* keyvals = nullptr;
    gint n = 0;
    guint found = 0;
    if (gdk_keymap_get_entries_for_keycode(gdk_keymap_get_for_display(gdk_window_get_display(event->window)),
                                           event->hardware_keycode, &keys, &keyvals, &n)) {
        for (gint i = 0; i < n && found == 0; ++i) {
            const guint sym = gdk_keyval_to_lower(keyvals[i]);
            if (keys[i].level == 0 && sym >= GDK_KEY_a && sym <= GDK_KEY_z) found = sym;
        }
        g_free(keys);
        g_free(keyvals);
    }
    return found;
}

// The editing command a press asks for, if it writes the clipboard.
const char* clipboard_write(const GdkEventKey* event) {
    const auto state = event->state & gtk_accelerator_get_default_mod_mask();
    if ((state & GDK_MOD1_MASK) != 0) return nullptr;
    const bool command = (state & (GDK_CONTROL_MASK | GDK_META_MASK)) != 0;
    if (command && (event->keyval == GDK_KEY_Insert || event->keyval == GDK_KEY_KP_Insert)) return WEBKIT_EDITING_COMMAND_COPY;
    if (!command && (state & GDK_SHIFT_MASK) != 0 &&
        (event->keyval == GDK_KEY_Delete || event->keyval == GDK_KEY_KP_Delete)) {
        return WEBKIT_EDITING_COMMAND_CUT;
    }
    if (!command) return nullptr;
    const guint letter = latin_letter(event);
    if (letter == GDK_KEY_c) return WEBKIT_EDITING_COMMAND_COPY;
    if (letter == GDK_KEY_x) return WEBKIT_EDITING_COMMAND_CUT;
    return nullptr;
}

struct PendingWrite {
    WebKitWebView* view;
    const char* command;
};

void on_selection_known(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingWrite*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error != nullptr) g_error_free(error);
    if (value != nullptr) {
        if (jsc_value_to_boolean(value)) webkit_web_view_execute_editing_command(pending->view, pending->command);
        g_object_unref(value);
    }
    g_object_unref(pending->view);
    delete pending;
}

// Runs before the window hands the press to its focused view.
gboolean on_key_press(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* guard = static_cast<Guard*>(data);
    if (guard->document_guards) return FALSE;
    const char* command = clipboard_write(event);
    if (command == nullptr) return FALSE;
    auto* pending = new PendingWrite{WEBKIT_WEB_VIEW(g_object_ref(guard->view)), command};
    webkit_web_view_evaluate_javascript(pending->view, has_selection_js, -1, guard_world, nullptr, nullptr,
                                        on_selection_known, pending);
    return TRUE;
}

void on_guard_message(WebKitUserContentManager*, JSCValue*, gpointer data) {
    static_cast<Guard*>(data)->document_guards = true;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<Guard*>(data)->document_guards = false;
}

}  // namespace

void install_copy_guard(GtkWindow* window, WebKitWebView* view, const char* const* allowed) {
    auto* guard = new Guard{view};
    g_object_set_data_full(G_OBJECT(view), "zarvi-copy-guard", guard, [](gpointer data) { delete static_cast<Guard*>(data); });

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    const std::string signal = std::string("script-message-received::") + guard_channel;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_guard_message), guard);
    webkit_user_content_manager_register_script_message_handler_in_world(content, guard_channel, guard_world);
    gchar* source = g_strdup_printf(guard_js_template, has_selection_js, guard_channel);
    WebKitUserScript* script = webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, guard_world,
                                                                allowed, nullptr);
    g_free(source);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), guard);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), guard);
}

}  // namespace zarvi::platform::linux_shell
