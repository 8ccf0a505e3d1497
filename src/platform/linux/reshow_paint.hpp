#pragma once

#include "platform/linux/gtk.hpp"

namespace zarvi::platform::linux_shell {

// Keeps a window's first draw at a show from waiting on the web process (FirstFrame).
//
// Without accelerated compositing WebKit holds a copy of the page (its backing store) only
// for a view it has drawn, and drops a hidden view's copy a few seconds after the hide. The
// first draw without one asks the web process for a new copy and blocks the UI thread until
// it comes, for up to 500 ms; the web process, which repaints the whole page by itself once it
// learns the page is visible, answered that request only at the end of the wait in about
// every second show, so the window showed half a second late. At a window's first show (its
// page loaded hidden) and after a hide longer than WebKit keeps its copy, the window's first
// frame here is a stand-in: the page's colour (set_stand_in_colour), with the page as it was
// at the hide on it
// when `keep_picture` (a picture taken at each hide, held while the window is hidden: the
// memory WebKit's copy held); the page's own paint follows as the next frame, or a draw is
// asked for if none came within a moment.
void paint_stand_in_first(GtkWidget* window, WebKitWebView* view, bool keep_picture);
// The colour the stand-in frame of this view is painted with from now on (first_page_colour
// until then).
void set_stand_in_colour(WebKitWebView* view, const GdkRGBA& colour);

}  // namespace zarvi::platform::linux_shell
