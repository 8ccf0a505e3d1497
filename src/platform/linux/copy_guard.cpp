#include "platform/linux/copy_guard.hpp"

namespace zarvi::platform::linux_shell {
namespace {

// The guard's own script world: the page's scripts neither see nor remove its listener.
constexpr const char* guard_world = "zarvi-copy-guard";

constexpr const char* guard_js = R"JS((() => {
  // Whether the document has text selected: in its focused text field, or on the page.
  const hasSelection = () => {
    const active = document.activeElement;
    const field = active instanceof HTMLTextAreaElement ||
      (active instanceof HTMLInputElement && ["text", "search", "url", "tel", "email"].includes(active.type));
    if (field && active.selectionStart !== null && active.selectionStart !== active.selectionEnd) return true;
    const selection = document.getSelection();
    return selection !== null && !selection.isCollapsed && selection.toString() !== "";
  };
  addEventListener("keydown", (event) => {
    if (event.altKey) return;
    const command = event.ctrlKey || event.metaKey;
    const letter = event.key.length === 1 ? event.key.toLowerCase() : "";
    const writes = (command && (letter === "c" || letter === "x" || event.code === "KeyC" || event.code === "KeyX" ||
      event.key === "Insert")) || (event.shiftKey && !command && event.key === "Delete");
    if (writes && !hasSelection()) event.preventDefault();
  }, true);
})();)JS";

}  // namespace

void install_copy_guard(WebKitWebView* view, const char* const* allowed) {
    WebKitUserScript* script = webkit_user_script_new_for_world(guard_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, guard_world,
                                                                allowed, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);
}

}  // namespace zarvi::platform::linux_shell
