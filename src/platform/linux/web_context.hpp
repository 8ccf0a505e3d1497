#pragma once

#include <string>
#include <string_view>

#include "platform/linux/gtk.hpp"
#include "platform/shell/app_context.hpp"

namespace zarvi::platform::linux_shell {

// The scheme and host under which the embedded front end is served.
inline constexpr std::string_view app_origin = "zarvi://app/";

// "zarvi://app/" followed by a path of the front end ("index.html#/main").
std::string app_url(std::string_view path);
// True for a URI of the embedded front end.
bool is_app_uri(const char* uri);

// The one web context of the program: a persistent data store under the user's data and
// cache folders, the asset scheme serving `app.assets` under its policy, and, with
// `automation`, WebDriver sessions allowed. `app` must outlive the context.
WebKitWebContext* create_web_context(const AppContext& app, bool automation);

}  // namespace zarvi::platform::linux_shell
