#pragma once

#include "platform/linux/gtk.hpp"

namespace zarvi::platform::linux_shell {

// A copy or cut pressed in a window (Ctrl+C, Ctrl+X, Ctrl+Insert, Shift+Delete) with
// nothing selected leaves the clipboard alone. Left to itself the web view carries the
// command out all the same, taking the clipboard over with none of the text the user had
// copied in another program. A script of its own, from the start of every document of
// the pages `allowed` matches, stops such a press; until a key has reached that script
// (while the page starts, keys may reach the view before they reach the document), the
// window stops the press itself and carries the command out only when the page has a
// selection.
void install_copy_guard(GtkWindow* window, WebKitWebView* view, const char* const* allowed);

}  // namespace zarvi::platform::linux_shell
