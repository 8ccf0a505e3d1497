// A bare one-view WebKitGTK page: one window, one web view with a line of text, under the
// program's web-process conditions (JavaScriptCore without its JIT and with the program's
// heap size, the program's allocator settings and memory-pressure limits, no HTTP cache, no
// page cache, no accelerated compositing). It prints "loaded" once the page has loaded and
// then hides its window, so that it idles the way the program's hidden windows do. The
// memory benchmark measures it beside the program in the same run. Once loaded, SIGUSR2
// opens a second window whose view shares the first view's web process and loads the same
// line of text; it too is hidden after its load and prints "loaded": what a further view
// costs a web process that already runs one.
// Given an address, it loads that page instead and stays shown: the chunk latency
// benchmark serves it a page that reads the benchmark's stream itself, drawn through the
// same painting path as the program's pages.
// ZARVI_BARE_PAGE_ACCELERATION ("never", "on-demand" or "always") sets the hardware
// acceleration policy in either use instead, to compare the policies on one page.
// JSC_useJIT=true in the environment gives its web processes the JIT back.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/web_context_policy.hpp"

namespace {

constexpr const char* bare_page = "<!doctype html><p>A bare page.</p>";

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

// A window of 400 x 300 holding `view`, shown; the view loads the bare page unless `address`.
GtkWidget* show_view(GtkWidget* view, const char* title, const char* address) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), address != nullptr ? 600 : 400, address != nullptr ? 420 : 300);
    gtk_container_add(GTK_CONTAINER(window), view);
    if (address != nullptr) {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), address);
    } else {
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), window);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), bare_page, "about:blank");
    }
    gtk_widget_show_all(window);
    return window;
}

// A second view in the first view's web process, with its settings.
gboolean open_second_view(gpointer data) {
    auto* first = static_cast<WebKitWebView*>(data);
    GtkWidget* view = webkit_web_view_new_with_related_view(first);
    webkit_web_view_set_settings(WEBKIT_WEB_VIEW(view), webkit_web_view_get_settings(first));
    show_view(view, "bare page: second view", nullptr);
    return G_SOURCE_CONTINUE;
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
    namespace policy = zarvi::platform::linux_shell::web_policy;
    setenv(policy::jit_variable, policy::jit_value, 0);
    setenv(policy::large_heap_variable, policy::large_heap_value, 0);
    setenv(policy::allocator_variable, policy::allocator_value, 0);
    gtk_init(&argc, &argv);
    policy::set_network_memory_pressure();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* context = policy::new_web_context(manager);
    g_object_unref(manager);
    // The program's view settings: no page cache, no navigation gestures, no accelerated
    // compositing unless asked for.
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_page_cache(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     acceleration_policy(WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER));
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
    g_object_unref(settings);
    GtkWidget* window = show_view(view, "bare page", argc > 1 ? argv[1] : nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    if (argc == 1) g_unix_signal_add(SIGUSR2, open_second_view, view);
    gtk_main();
    return 0;
}
