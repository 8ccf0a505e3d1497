// A bare one-view WebKitGTK page: one window, one web view with default settings and a
// line of text. It prints "loaded" once the page has loaded and then hides its window,
// so that it idles the way the program's hidden windows do. The memory benchmark
// measures it beside the program in the same run.
// Given an address, it loads that page instead and stays shown: the chunk latency
// benchmark serves it a page that reads the benchmark's stream itself. That page is drawn
// without accelerated compositing, as the program draws its pages, so that both show text
// through the same painting path.
// ZARVI_BARE_PAGE_ACCELERATION ("never", "on-demand" or "always") sets the hardware
// acceleration policy in either use instead, to compare the policies on one page. Its web
// processes run JavaScriptCore without its JIT, as the program's do; JSC_useJIT=true in the
// environment gives them the JIT back.
// Without an address, and once loaded, it is also the floor for showing a window whose page
// loads on its show, as the program's released pages do: SIGUSR1 opens a window titled
// "bare page: new process" whose view has a web process of its own, started for it; SIGUSR2
// one titled "bare page: shared process" whose view shares the first view's process. Both
// draw a line of text on the program's dark background, under the first view's policy; the
// web context keeps no web process for later use, like the program's.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

constexpr const char* shown_page =
    "<!doctype html><body style=\"background:#0a0a0a;color:#fafafa\"><p>A bare page.</p></body>";

struct Opener {
    WebKitWebView* first;
    bool shared;  // the new view shares the first view's web process
};

// A new window, shown at once, whose view loads a page in a new web process or in the
// first view's, with the first view's settings.
gboolean open_window(gpointer data) {
    const auto* opener = static_cast<const Opener*>(data);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), opener->shared ? "bare page: shared process" : "bare page: new process");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    GtkWidget* view =
        opener->shared ? webkit_web_view_new_with_related_view(opener->first) : webkit_web_view_new();
    webkit_web_view_set_settings(WEBKIT_WEB_VIEW(view), webkit_web_view_get_settings(opener->first));
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show_all(window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), shown_page, "about:blank");
    return G_SOURCE_CONTINUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // Hidden after its first frame, like a window the user opened and closed.
    g_timeout_add(
        500,
        [](gpointer data) -> gboolean {
            gtk_widget_hide(GTK_WIDGET(data));
            std::printf("loaded\n");
            std::fflush(stdout);
            return G_SOURCE_REMOVE;
        },
        window);
    (void)view;
}

// The policy ZARVI_BARE_PAGE_ACCELERATION names, or `fallback` when it names none.
WebKitHardwareAccelerationPolicy acceleration_policy(WebKitHardwareAccelerationPolicy fallback) {
    const char* name = std::getenv("ZARVI_BARE_PAGE_ACCELERATION");
    if (name == nullptr) return fallback;
    if (std::strcmp(name, "never") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
    if (std::strcmp(name, "on-demand") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    if (std::strcmp(name, "always") == 0) return WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS;
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    // The program's web processes run JavaScriptCore without its JIT (its web context sets
    // this before its first view): the yardstick runs the same way, unless set from outside.
    setenv("JSC_useJIT", "false", 0);
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "bare page");
    // Given an address, as wide as the main window, and tall enough to show the whole box.
    if (argc > 1) {
        gtk_window_set_default_size(GTK_WINDOW(window), 600, 420);
    } else {
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    }
    if (argc == 1) webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_hardware_acceleration_policy(
        settings, acceleration_policy(argc > 1 ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                               : webkit_settings_get_hardware_acceleration_policy(settings)));
    if (argc > 1) {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    } else {
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>A bare page.</p>", "about:blank");
        static Opener new_process{WEBKIT_WEB_VIEW(view), false};
        static Opener shared_process{WEBKIT_WEB_VIEW(view), true};
        g_unix_signal_add(SIGUSR1, open_window, &new_process);
        g_unix_signal_add(SIGUSR2, open_window, &shared_process);
    }
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
