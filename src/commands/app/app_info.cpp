/*
 * Reports the application's version together with the dev-mode flag read from the window state,
 * and turns the pair into JSON for the page.
 */
#include "commands/app.hpp"

#include "base/config/app_version.hpp"

namespace zarvi::commands {

nlohmann::ordered_json to_json(const AppInfo& info) {
    nlohmann::ordered_json out;
    out["version"] = info.version;
    out["dev_mode"] = info.dev_mode;
    return out;
}

AppInfo get_app_info(const WindowState& window) {
    return AppInfo{.version = std::string(config::app_version), .dev_mode = window.dev_mode_enabled.get()};
}

}  // namespace zarvi::commands
