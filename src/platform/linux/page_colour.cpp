/*
 * Carries a page's background colour from a script injected into the page to a C++ callback.
 * follow_page_colour registers a message channel, ties the callback to the channel's signal and
 * adds the script; the script posts text such as "10 10 10", which on_colour parses into a
 * GdkRGBA. The channel's name is spelled in the constant, in the signal's detail and in the
 * script, and the three have to agree.
 */
#include "platform/linux/page_colour.hpp"

#include <cstdio>
#include <memory>

namespace zarvi::platform::linux_shell {
namespace {

// The handler and the script both name this world: a message handler can be reached only from the
// script world it is registered in.
constexpr const char* colour_world = "zarvi-page-colour";
constexpr const char* colour_channel = "zarviPageColour";

// The token as the canvas paints it, so that any colour syntax the style sheet uses comes out
// as red, green and blue; a value the canvas does not take leaves the sentinel in place and
// says nothing.
constexpr const char* colour_js = R"JS((function () {
  "use strict";
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.zarviPageColour;
  if (!channel) return;
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 1;
  let told = "";
  function tell() {
    const token = getComputedStyle(document.documentElement).getPropertyValue("--background").trim();
    const context = canvas.getContext("2d");
    if (!token || !context) return;
    const sentinel = "#010203";
    context.fillStyle = sentinel;
    context.fillStyle = token;
    if (context.fillStyle === sentinel) return;
    context.clearRect(0, 0, 1, 1);
    context.fillRect(0, 0, 1, 1);
    const [red, green, blue] = context.getImageData(0, 0, 1, 1).data;
    const text = red + " " + green + " " + blue;
    if (text === told) return;
    told = text;
    channel.postMessage(text);
  }
  // Only the class's changes: before the page has set it, the token is that of no theme. At
  // the document's start there is no root element yet; the page's scripts set the class only
  // after the document has been read.
  document.addEventListener("DOMContentLoaded", function () {
    new MutationObserver(tell).observe(document.documentElement, { attributes: true, attributeFilter: ["class"] });
  });
})();)JS";

using Told = std::function<void(const GdkRGBA&)>;

void on_colour(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    unsigned red = 0;
    unsigned green = 0;
    unsigned blue = 0;
    // All three numbers have to be read and fit a byte, so "12 34" and "300 0 0" are both dropped
    // without a call.
    const bool read = std::sscanf(text, "%u %u %u", &red, &green, &blue) == 3 && red < 256 && green < 256 && blue < 256;
    g_free(text);
    if (!read) return;
    // GdkRGBA channels run from 0 to 1, so 51 becomes 0.2; the colour is passed on as opaque.
    const GdkRGBA colour{red / 255.0, green / 255.0, blue / 255.0, 1};
    (*static_cast<Told*>(data))(colour);
}

// Runs when the signal connection is destroyed, which ends the callback's life together with its
// last use.
void delete_told(gpointer data, GClosure*) { delete static_cast<Told*>(data); }

}  // namespace

void follow_page_colour(WebKitWebView* view, const char* const* allowed, std::function<void(const GdkRGBA&)> told) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler_in_world(content, colour_channel, colour_world);
    g_signal_connect_data(content, "script-message-received::zarviPageColour", G_CALLBACK(on_colour),
                          new Told(std::move(told)), delete_told, GConnectFlags{});
    WebKitUserScript* script = webkit_user_script_new_for_world(colour_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                                colour_world, allowed, nullptr);
    // The content manager takes its own reference to the script, so the one from the constructor
    // is dropped right after.
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
}

}  // namespace zarvi::platform::linux_shell
