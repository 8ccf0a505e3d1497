#include "platform/linux/web_context.hpp"

#include <filesystem>

#include "platform/linux/own_environment.hpp"
#include "platform/shell/embedded_assets.hpp"

namespace zarvi::platform::linux_shell {
namespace {

void finish_with_error(WebKitURISchemeRequest* request, const std::string& message) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_asset_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& app = *static_cast<const AppContext*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (!is_app_uri(uri)) {
        finish_with_error(request, std::string("not served: ") + (uri != nullptr ? uri : ""));
        return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = serve_asset(*app.assets, path != nullptr ? path : "", app.content_security_policy);
    if (!asset) {
        finish_with_error(request, std::string("not found: ") + (path != nullptr ? path : ""));
        return;
    }
    const auto size = static_cast<gssize>(asset->body.size());
    GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
    if (asset->content_security_policy) {
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Security-Policy", asset->content_security_policy->c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    }
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

std::string folder(const char* base, const AppContext& app) {
    return (std::filesystem::path(base) / app.identifier / "webview").string();
}

// Limits for WebKit's memory-pressure handler. Every poll a process measures itself: past
// the conservative share of the limit it drops its caches, collects garbage and gives its
// allocators' free pages back to the system; past the strict share it does so at once.
// Nothing is ever killed for its size.
WebKitMemoryPressureSettings* memory_pressure_settings(unsigned limit_mb) {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, limit_mb);
    // The conservative threshold must stay below the strict one: raise the strict one first.
    webkit_memory_pressure_settings_set_strict_threshold(settings, 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(settings, 0);
    webkit_memory_pressure_settings_set_poll_interval(settings, 10);
    return settings;
}

}  // namespace

std::string app_url(std::string_view path) { return std::string(app_origin) + std::string(path); }

bool is_app_uri(const char* uri) {
    return uri != nullptr && std::string_view(uri).substr(0, app_origin.size()) == app_origin;
}

WebKitWebContext* create_web_context(const AppContext& app, bool automation) {
    if (!automation) {
        // Without the automation switch nothing may attach to the pages from outside.
        g_unsetenv("WEBKIT_INSPECTOR_SERVER");
        g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    }
    // The pages are small forms: JavaScriptCore's interpreter runs them well, and without
    // its JIT tiers the one web process needs about 20 MB less. Web processes inherit the
    // setting from this environment; a value set from outside wins.
    set_own_environment("JSC_useJIT", "false", false);
    // A page's heap may grow to this size before JavaScriptCore collects for its size
    // (WebKit's default: 32 MB). The main page keeps about 3 MB alive and a streamed
    // translation leaves about 1 MB of garbage in it: at 32 MB the main window, hidden after
    // a run of translations, held up to 29 MB of garbage that nothing collected while it
    // stayed hidden. At 8 MB it holds at most about 5 MB, for a collection of 5 to 30 ms
    // every three or four translations.
    set_own_environment("JSC_largeHeapSize", "8388608", false);
    const std::string data = folder(g_get_user_data_dir(), app);
    const std::string cache = folder(g_get_user_cache_dir(), app);
    // The network process takes its settings from the first data manager created.
    WebKitMemoryPressureSettings* network_pressure = memory_pressure_settings(64);
    webkit_website_data_manager_set_memory_pressure_settings(network_pressure);
    webkit_memory_pressure_settings_free(network_pressure);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    // Conservative from 50 MB, strict from 75 MB: what the pages freed stays in the web
    // process's allocators until the handler gives it back; with its threshold at 80 MB it
    // did not, at 50 MB it gave back about 6 MB once the tray's windows had been opened and
    // hidden.
    WebKitMemoryPressureSettings* web_pressure = memory_pressure_settings(100);
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager,
                                                    "memory-pressure-settings", web_pressure, nullptr));
    webkit_memory_pressure_settings_free(web_pressure);
    g_object_unref(manager);

    // Every page comes from memory; no HTTP cache is worth its memory here.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "zarvi", serve_asset_request, const_cast<AppContext*>(&app),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "zarvi");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zarvi");
    webkit_web_context_set_automation_allowed(context, automation);
    return context;
}

}  // namespace zarvi::platform::linux_shell
