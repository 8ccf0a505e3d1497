#pragma once

#include "platform/linux/gtk.hpp"

namespace zarvi::platform::linux_shell {

// A container of one web view that may give the view more height than the window has,
// the part below the window clipped. While a window grows with its page a step at a
// time, WebKit (without accelerated compositing) answers every change of its view's size
// with a layout of the whole page, a fresh frame buffer and a repaint of the whole view;
// a view already as tall as the window may grow only shows more of a page already laid
// out and painted.
GtkWidget* view_headroom_new();
// The height (logical pixels) the child is given at least; 0 gives it the container's.
void view_headroom_set_height(GtkWidget* headroom, int height);
[[nodiscard]] int view_headroom_height(GtkWidget* headroom);

}  // namespace zarvi::platform::linux_shell
