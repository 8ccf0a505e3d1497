#include "platform/linux/copy_guard.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace zarvi::platform {
// copy_guard.js, compiled in (generated source).
std::span<const std::uint8_t> copy_guard_script();
}  // namespace zarvi::platform

namespace zarvi::platform::linux_shell {
namespace {

// The guard's own script world: the page's scripts neither see nor remove its listener.
constexpr const char* guard_world = "zarvi-copy-guard";

}  // namespace

void install_copy_guard(WebKitWebView* view, const char* const* allowed) {
    const std::span<const std::uint8_t> bytes = copy_guard_script();
    const std::string source(bytes.begin(), bytes.end());
    WebKitUserScript* script = webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, guard_world,
                                                                allowed, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}

}  // namespace zarvi::platform::linux_shell
