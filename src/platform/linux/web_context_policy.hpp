#pragma once

// What the program's web processes run under, shared with the bare page that the benchmarks
// measure against: JavaScriptCore's and the allocator's settings (inherited through the
// environment) and the limits of WebKit's memory-pressure handler. Header-only: it needs
// WebKitGTK alone.

#include <webkit2/webkit2.h>

namespace zarvi::platform::linux_shell::web_policy {

// The pages are small forms: JavaScriptCore's interpreter runs them well, and without
// its JIT tiers the one web process needs about 20 MB less.
inline constexpr const char* jit_variable = "JSC_useJIT";
inline constexpr const char* jit_value = "false";

// A page's heap may grow to this size before JavaScriptCore collects for its size
// (WebKit's default: 32 MB). The main page keeps about 3 MB alive and a streamed
// translation leaves about 1 MB of garbage in it: at 32 MB the main window, hidden after
// a run of translations, held up to 29 MB of garbage that nothing collected while it
// stayed hidden. At 8 MB it holds at most about 5 MB, for a collection of 5 to 30 ms
// every three or four translations.
inline constexpr const char* large_heap_variable = "JSC_largeHeapSize";
inline constexpr const char* large_heap_value = "8388608";

// glibc's allocator in the web and network processes (fonts, cairo, GLib): freed memory at
// the top of its heap goes back to the system past 128 KiB, and blocks of 128 KiB and more
// are mapped on their own, given back when freed. These are glibc's starting values, which
// it otherwise raises for good after the first large block freed: the main page's web
// process then kept about 2.4 MB of free heap pages that nothing gave back while the
// memory-pressure handler (which trims the heap) stayed below its threshold.
inline constexpr const char* allocator_variable = "GLIBC_TUNABLES";
inline constexpr const char* allocator_value = "glibc.malloc.trim_threshold=131072:glibc.malloc.mmap_threshold=131072";

// The network process's limit, and the web process's: conservative from 50 MB, strict from
// 75 MB. What the pages freed stays in the web process's allocators until the handler gives
// it back; with its threshold at 80 MB it did not, at 50 MB it gave back about 6 MB once the
// tray's windows had been opened and hidden.
inline constexpr unsigned network_memory_limit_mb = 64;
inline constexpr unsigned web_memory_limit_mb = 100;

// Limits for WebKit's memory-pressure handler. Every poll a process measures itself: past
// the conservative share of the limit it drops its caches, collects garbage and gives its
// allocators' free pages back to the system; past the strict share it does so at once.
// Nothing is ever killed for its size. The caller frees the settings.
inline WebKitMemoryPressureSettings* memory_pressure_settings(unsigned limit_mb) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, limit_mb);
    // The conservative threshold must stay below the strict one: raise the strict one first.
    webkit_memory_pressure_settings_set_strict_threshold(settings, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    webkit_memory_pressure_settings_set_poll_interval(settings, 10);
    return settings;
}

// The network process takes its settings from the first data manager created: call this
// before creating one.
inline void set_network_memory_pressure() {
    WebKitMemoryPressureSettings* settings = memory_pressure_settings(network_memory_limit_mb);
    webkit_website_data_manager_set_memory_pressure_settings(settings);
    webkit_memory_pressure_settings_free(settings);
}

// A web context over `manager` whose web processes run under the web process's limits and
// keep no HTTP cache (every page comes from memory).
inline WebKitWebContext* new_web_context(WebKitWebsiteDataManager* manager) {
    WebKitMemoryPressureSettings* pressure = memory_pressure_settings(web_memory_limit_mb);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                    "memory-pressure-settings", pressure, nullptr));
    webkit_memory_pressure_settings_free(pressure);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

}  // namespace zarvi::platform::linux_shell::web_policy
