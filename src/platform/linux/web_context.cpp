/*
 * Builds the WebKit context in which the front end's pages run and answers their requests from
 * assets held in memory. create_web_context first settles the process environment and the network
 * process's limits, then creates the data manager and the context over it, and last registers the
 * scheme handler. From then on WebKit calls serve_asset_request for each zarvi: request, and the
 * handler reads the AppContext through the pointer given at registration. app_url and is_app_uri
 * build and test addresses against the same app_origin prefix.
 */
#include "platform/linux/web_context.hpp"

#include <filesystem>

#include "platform/linux/own_environment.hpp"
#include "platform/linux/web_context_policy.hpp"
#include "platform/shell/embedded_assets.hpp"

namespace zarvi::platform::linux_shell {
namespace {

// The page sees a failed load, not an HTTP error status. WebKit does not take over the GError, so
// it is freed here.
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
    // g_bytes_new copies the body: WebKit may read the stream after this function has returned and
    // `asset` is gone.
    GBytes* bytes = g_bytes_new(asset->body.data(), asset->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    // The stream holds its own reference to the bytes, as the response does to the stream, so each
    // local one is dropped once handed on.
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
    // Web processes inherit JavaScriptCore's and the allocator's settings from this
    // environment (the allocator's are read as a process starts: not this one's); a value
    // set from outside wins.
    set_own_environment(web_policy::jit_variable, web_policy::jit_value, false);
    set_own_environment(web_policy::large_heap_variable, web_policy::large_heap_value, false);
    set_own_environment(web_policy::allocator_variable, web_policy::allocator_value, false);
    const std::string data = folder(g_get_user_data_dir(), app);
    const std::string cache = folder(g_get_user_cache_dir(), app);
    web_policy::set_network_memory_pressure();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = web_policy::new_web_context(manager);
    g_object_unref(manager);

    // The handler casts the pointer back to const, so the const_cast lets nothing change `app`. No
    // destroy function is passed, as the context does not own it.
    webkit_web_context_register_uri_scheme(context, "zarvi", serve_asset_request, const_cast<AppContext*>(&app),
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, "zarvi");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zarvi");
    webkit_web_context_set_automation_allowed(context, automation);
    return context;
}

}  // namespace zarvi::platform::linux_shell
