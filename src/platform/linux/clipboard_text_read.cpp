#include "platform/linux/clipboard_text_read.hpp"

#include <array>
#include <string_view>

#include "base/logger/logger.hpp"
#include "platform/clipboard.hpp"
#include "platform/linux/gtk.hpp"

namespace zarvi::platform::linux_shell {

namespace {

ShellResult<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// One request through its steps: the text as UTF8_STRING, and when the owner refuses
// that, its list of targets and the first other text target on it. Each step asks with a
// widget of its own, which ends with its step.
struct TextRequest {
    std::shared_ptr<ClipboardAnswer> answer;
};

void ask(TextRequest* request, GdkAtom target);

void finish(TextRequest* request, GtkWidget* widget, ShellResult<std::string> result) {
    request->answer->give(std::move(result));
    delete request;
    if (widget != nullptr) gtk_widget_destroy(widget);
}

// Raw bytes that claim UTF-8: cut at a NUL as GTK does (some owners end their text with
// one), and checked.
ShellResult<std::string> utf8_text(GtkSelectionData* data) {
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    std::string_view text(bytes != nullptr ? bytes : "", static_cast<std::size_t>(gtk_selection_data_get_length(data)));
    text = text.substr(0, text.find('\0'));
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) == FALSE) {
        return failure(clipboard_failure::not_utf8);
    }
    return std::string(text);
}

// The text targets besides UTF8_STRING, in order of preference: GTK converts each to UTF-8.
constexpr std::array<const char*, 5> other_text_targets = {"text/plain;charset=utf-8", "COMPOUND_TEXT", "TEXT",
                                                           "STRING", "text/plain"};

bool is_other_text_target(GdkAtom atom) {
    for (const char* name : other_text_targets) {
        if (atom == gdk_atom_intern_static_string(name)) return true;
    }
    return false;
}

// The first of `other_text_targets` that the owner offers.
GdkAtom other_text_target(GtkSelectionData* data) {
    GdkAtom* targets = nullptr;
    gint count = 0;
    if (gtk_selection_data_get_targets(data, &targets, &count) == FALSE) return GDK_NONE;
    GdkAtom chosen = GDK_NONE;
    for (const char* name : other_text_targets) {
        const GdkAtom wanted = gdk_atom_intern_static_string(name);
        for (gint i = 0; i < count && chosen == GDK_NONE; ++i) {
            if (targets[i] == wanted) chosen = wanted;
        }
        if (chosen != GDK_NONE) break;
    }
    g_free(targets);
    return chosen;
}

// The answer as UTF-8: bytes that claim it are checked, the other text encodings GTK
// converts. An owner may answer with data of another type (xclip gives its image whatever
// is asked for): no text.
ShellResult<std::string> text_of(GtkSelectionData* data) {
    const GdkAtom type = gtk_selection_data_get_data_type(data);
    if (type == gdk_atom_intern_static_string("UTF8_STRING") ||
        type == gdk_atom_intern_static_string("text/plain;charset=utf-8")) {
        return utf8_text(data);
    }
    if (!is_other_text_target(type)) return failure(clipboard_failure::no_text);
    guchar* text = gtk_selection_data_get_text(data);
    if (text == nullptr) return failure(clipboard_failure::not_utf8);
    std::string result(reinterpret_cast<const char*>(text));
    g_free(text);
    return result;
}

void received(GtkWidget* widget, GtkSelectionData* data, guint, gpointer user_data) {
    auto* request = static_cast<TextRequest*>(user_data);
    if (!request->answer->wanted()) {
        zarvi::log("DEBUG", "剪贴板所有者的迟到应答已丢弃");
        return finish(request, widget, failure(clipboard_failure::no_answer));
    }
    const GdkAtom targets = gdk_atom_intern_static_string("TARGETS");
    const GdkAtom target = gtk_selection_data_get_target(data);
    // A negative length: no owner, or one that refused the target.
    const bool answered = gtk_selection_data_get_length(data) >= 0;
    if (target == targets) {
        const GdkAtom other = answered ? other_text_target(data) : GDK_NONE;
        if (other == GDK_NONE) return finish(request, widget, failure(clipboard_failure::no_text));
        gtk_widget_destroy(widget);
        return ask(request, other);
    }
    if (answered) return finish(request, widget, text_of(data));
    if (target != gdk_atom_intern_static_string("UTF8_STRING")) {
        return finish(request, widget, failure(clipboard_failure::no_text));
    }
    gtk_widget_destroy(widget);
    ask(request, targets);
}

void ask(TextRequest* request, GdkAtom target) {
    GtkWidget* widget = gtk_invisible_new();
    g_signal_connect(widget, "selection-received", G_CALLBACK(received), request);
    if (gtk_selection_convert(widget, GDK_SELECTION_CLIPBOARD, target, GDK_CURRENT_TIME) == FALSE) {
        finish(request, widget, failure(clipboard_failure::no_text));
    }
}

}  // namespace

void request_clipboard_text(std::shared_ptr<ClipboardAnswer> answer) {
    ask(new TextRequest{std::move(answer)}, gdk_atom_intern_static_string("UTF8_STRING"));
}

}  // namespace zarvi::platform::linux_shell
