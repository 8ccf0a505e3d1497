#pragma once

#include "platform/linux/gtk.hpp"

namespace zarvi::platform::linux_shell {

// A copy or cut pressed in a page (Ctrl+C, Ctrl+X, Ctrl+Insert, Shift+Delete) with nothing
// selected leaves the clipboard alone. Left to itself the web view carries the command out
// all the same, taking the clipboard over with none of the text the user had copied in
// another program. A script of the view's own (copy_guard.js), run at the start of every
// document of the pages `allowed` matches, stops such a press before any of the page's
// scripts has run.
void install_copy_guard(WebKitWebView* view, const char* const* allowed);

}  // namespace zarvi::platform::linux_shell
