#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/embedded_assets.hpp"
#include "platform/shell/page_loading.hpp"
#include "platform/update/updater.hpp"

namespace zarvi::platform {

// One window of the application. Every window is created hidden when the shell starts,
// is not resizable by the user, is closable (a close is turned into hiding by the
// application), keeps its shadow and is listed in the taskbar while visible.
struct WindowDefinition {
    std::string label;
    std::string url;  // inside the embedded front end; the part after "#" is the route
    std::string title;
    double width = 0;  // logical pixels
    double height = 0;
    std::optional<double> min_width;
    std::optional<double> min_height;
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool maximizable = true;
    bool minimizable = true;
    PageLoad page_load = PageLoad::after_start;  // when the window's page loads
};

// Admits one of the shell's own commands ("plugin:<set>|<command>") from the pages of
// the listed windows. The program's own commands need no grant.
struct CommandGrant {
    std::string command;
    std::vector<std::string> windows;
};

// What the program carries compiled in and hands to the desktop shell.
struct AppContext {
    std::string identifier;    // keys the single instance and the per-user folders
    std::string product_name;  // the application's name towards the shell
    std::string version;
    std::vector<WindowDefinition> windows;
    std::string content_security_policy;
    std::vector<CommandGrant> grants;
    std::vector<std::string> url_scope;  // URLs the opener may open ("https://*")
    const EmbeddedAssetTable* assets = nullptr;
    std::span<const std::uint8_t> window_icon_png;
    update::UpdaterSettings updater;  // empty in a build without an update server

    [[nodiscard]] const WindowDefinition* window(std::string_view label) const;
    [[nodiscard]] bool is_granted(std::string_view command, std::string_view window_label) const;
    [[nodiscard]] bool url_in_scope(std::string_view url) const;
};

inline constexpr std::string_view app_product_name = "zarvi-translator";

// The compiled-in configuration around the given assets.
AppContext build_app_context(const EmbeddedAssetTable& assets, std::span<const std::uint8_t> window_icon_png,
                             update::UpdaterSettings updater = {});

// The updater's endpoint and key as the build was configured (generated source).
update::UpdaterSettings compiled_updater_settings();
// The processor architecture the program was built for ("x86_64").
std::string_view build_architecture();

}  // namespace zarvi::platform
