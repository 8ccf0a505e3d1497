/*
 * Pins the fixed configuration of the application: its windows, the commands each window may call,
 * and the links that may be opened. Each test builds a fresh context from an empty asset table and
 * compares it with literal values, so a deliberate change to the configuration has to be repeated
 * here.
 */
#include <gtest/gtest.h>

#include "platform/shell/app_context.hpp"

namespace zarvi::platform {
namespace {

AppContext context() {
    // static keeps the table alive after the function returns, however the context refers to it.
    static const EmbeddedAssetTable empty{};
    return build_app_context(empty, {});
}

TEST(AppContext, SixWindowsInOrderWithTheirSizesAndFlags) {
    const AppContext ctx = context();
    struct Expected {
        std::string_view label, title;
        double width, height;
        // An empty optional means that no minimum is set, which differs from a minimum of 0.
        std::optional<double> min_width, min_height;
        bool decorations, transparent, on_top, maximizable, minimizable;
    };
    const Expected expected[] = {
        {"main", "Zarvi Translator", 600, 400, 400, 200, false, true, true, false, false},
        {"settings", "Settings", 800, 800, std::nullopt, std::nullopt, true, false, false, true, false},
        {"history", "历史", 900, 600, std::nullopt, 160, true, false, false, true, true},
        {"logs", "应用日志", 900, 600, std::nullopt, 160, true, false, false, true, true},
        {"about", "关于", 420, 360, std::nullopt, 160, true, false, false, true, true},
        {"permissions", "权限助手", 760, 700, std::nullopt, 160, true, false, false, true, true},
    };
    // Fatal on a mismatch, because the loop uses the same index for both lists.
    ASSERT_EQ(ctx.windows.size(), std::size(expected));
    for (std::size_t i = 0; i < ctx.windows.size(); ++i) {
        const WindowDefinition& w = ctx.windows[i];
        const Expected& e = expected[i];
        EXPECT_EQ(w.label, e.label);
        // The window's label doubles as its route: settings opens index.html#/settings.
        EXPECT_EQ(w.url, "index.html#/" + std::string(e.label));
        EXPECT_EQ(w.title, e.title);
        EXPECT_EQ(w.width, e.width) << w.label;
        EXPECT_EQ(w.height, e.height) << w.label;
        EXPECT_EQ(w.min_width, e.min_width) << w.label;
        EXPECT_EQ(w.min_height, e.min_height) << w.label;
        EXPECT_EQ(w.decorations, e.decorations) << w.label;
        EXPECT_EQ(w.transparent, e.transparent) << w.label;
        EXPECT_EQ(w.always_on_top, e.on_top) << w.label;
        EXPECT_EQ(w.maximizable, e.maximizable) << w.label;
        EXPECT_EQ(w.minimizable, e.minimizable) << w.label;
    }
    EXPECT_EQ(ctx.identifier, "com.halvek.zarvi-translator");
    EXPECT_EQ(ctx.version, "1.4.1");
    // The length stands in for the full text, so an edit that adds or removes a byte has to update
    // this number.
    EXPECT_EQ(ctx.content_security_policy.size(), 219U);
    // npos means that the policy contains no script-src directive.
    EXPECT_EQ(ctx.content_security_policy.find("script-src"), std::string::npos);
}

TEST(AppContext, GrantsAdmitTheShellCommandsPerWindow) {
    const AppContext ctx = context();
    const std::vector<std::string_view> every = {"main", "settings", "history", "logs", "about", "permissions"};
    for (std::string_view label : every) {
        EXPECT_TRUE(ctx.is_granted("plugin:window|start_dragging", label)) << label;
        EXPECT_TRUE(ctx.is_granted("plugin:opener|open_url", label)) << label;
        // Ending the process and updating are reserved for two windows. Six commands on six
        // windows make 36 checks, 12 of which expect a grant.
        const bool update_window = label == "main" || label == "about";
        for (std::string_view command : {"plugin:process|exit", "plugin:process|restart", "plugin:updater|check",
                                         "plugin:updater|download", "plugin:updater|install",
                                         "plugin:updater|download_and_install"}) {
            EXPECT_EQ(ctx.is_granted(command, label), update_window) << command << " on " << label;
        }
        // Shows that a grant for one plugin:window command does not extend to its siblings.
        EXPECT_FALSE(ctx.is_granted("plugin:window|hide", label)) << "no window setter is granted";
    }
    EXPECT_FALSE(ctx.is_granted("plugin:process|exit", "Main")) << "labels match exactly";
    // An unknown window gets nothing, not even a command that all six known ones have.
    EXPECT_FALSE(ctx.is_granted("plugin:window|start_dragging", "popup"));
}

TEST(AppContext, OpenerScopeAdmitsWebMailAndPhoneLinksOnly) {
    const AppContext ctx = context();
    struct Case {
        std::string_view url;
        bool allowed;
    };
    // The scheme is matched without regard to case, so HTTPS passes. "https:/x" is refused
    // although its scheme is right, because the second slash is missing, and an empty link is
    // refused too.
    const Case cases[] = {
        {"https://example.com/a", true}, {"http://example.com", true},   {"HTTPS://EXAMPLE.COM", true},
        {"mailto:someone@example.com", true}, {"tel:+123", true},        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},  {"ftp://example.com", false},   {"zarvi://app/index.html", false},
        {"", false},                     {"https:/x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ctx.url_in_scope(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace zarvi::platform
