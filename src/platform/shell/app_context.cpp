#include "platform/shell/app_context.hpp"

#include <algorithm>

#include "base/config/app_identity.hpp"
#include "base/config/app_version.hpp"
#include "base/config/window_labels.hpp"

namespace zarvi::platform {
namespace {

constexpr std::string_view content_security_policy =
    "default-src 'self' customprotocol: asset:; connect-src ipc: http://ipc.localhost; "
    "img-src 'self' asset: http://asset.localhost data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; media-src 'self' data: blob:";

std::vector<WindowDefinition> window_table() {
    namespace labels = config::window_labels;
    auto secondary = [](std::string_view label, std::string title, double width, double height,
                        std::optional<double> min_height, bool minimizable) {
        WindowDefinition w;
        w.url = "index.html#/" + std::string(label);
        w.label = std::string(label);
        w.title = std::move(title);
        w.width = width;
        w.height = height;
        w.min_height = min_height;
        w.minimizable = minimizable;
        return w;
    };
    WindowDefinition main;
    main.label = std::string(labels::main);
    main.url = "index.html#/main";
    main.title = "Zarvi Translator";
    main.width = 600;
    main.height = 400;
    main.min_width = 400;
    main.min_height = 200;
    main.decorations = false;
    main.transparent = true;
    main.always_on_top = true;
    main.maximizable = false;
    main.minimizable = false;
    main.page_load = PageLoad::at_start;
    // Every other window's page loads, hidden, once the main page has loaded and the
    // start-up has ended (PageLoading), and stays, in the one web process every page shares.
    return {
        main,
        secondary(labels::settings, "Settings", 800, 800, std::nullopt, false),
        secondary(labels::history, "历史", 900, 600, 160, true),
        secondary(labels::logs, "应用日志", 900, 600, 160, true),
        secondary(labels::about, "关于", 420, 360, 160, true),
        secondary(labels::permissions, "权限助手", 760, 700, 160, true),
    };
}

// The two grants of the front end, written for the commands this shell offers: every
// window may move itself by its drag region and open web and mail links; only the main
// and about windows may end or restart the process and drive the updater. Event
// subscriptions are open to every page and need no grant.
std::vector<CommandGrant> grant_table() {
    const std::vector<std::string> every_window(config::window_labels::all.begin(), config::window_labels::all.end());
    const std::vector<std::string> update_windows = {std::string(config::window_labels::main),
                                                     std::string(config::window_labels::about)};
    std::vector<CommandGrant> grants = {
        {"plugin:window|start_dragging", every_window},
        {"plugin:opener|open_url", every_window},
    };
    for (std::string_view command : {"plugin:process|exit", "plugin:process|restart", "plugin:updater|check",
                                     "plugin:updater|download", "plugin:updater|install",
                                     "plugin:updater|download_and_install"}) {
        grants.push_back({std::string(command), update_windows});
    }
    return grants;
}

}  // namespace

const WindowDefinition* AppContext::window(std::string_view label) const {
    auto it = std::find_if(windows.begin(), windows.end(), [&](const WindowDefinition& w) { return w.label == label; });
    return it == windows.end() ? nullptr : &*it;
}

bool AppContext::is_granted(std::string_view command, std::string_view window_label) const {
    return std::any_of(grants.begin(), grants.end(), [&](const CommandGrant& grant) {
        return grant.command == command &&
               std::find(grant.windows.begin(), grant.windows.end(), window_label) != grant.windows.end();
    });
}

bool AppContext::url_in_scope(std::string_view url) const {
    return std::any_of(url_scope.begin(), url_scope.end(), [&](const std::string& pattern) {
        // Each pattern is a literal prefix followed by "*".
        const std::string_view prefix = std::string_view(pattern).substr(0, pattern.size() - 1);
        if (url.size() < prefix.size()) return false;
        return std::equal(prefix.begin(), prefix.end(), url.begin(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    });
}

std::string_view build_architecture() { return ZARVI_BUILD_ARCH; }

AppContext build_app_context(const EmbeddedAssetTable& assets, std::span<const std::uint8_t> window_icon_png,
                             update::UpdaterSettings updater) {
    AppContext context;
    context.identifier = std::string(config::app_identifier);
    context.product_name = std::string(app_product_name);
    context.version = std::string(config::app_version);
    context.windows = window_table();
    context.content_security_policy = std::string(content_security_policy);
    context.grants = grant_table();
    context.url_scope = {"mailto:*", "tel:*", "http://*", "https://*"};
    context.assets = &assets;
    context.window_icon_png = window_icon_png;
    context.updater = std::move(updater);
    return context;
}

}  // namespace zarvi::platform
