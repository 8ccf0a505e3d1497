#pragma once

#include <functional>

#include "platform/linux/gtk.hpp"

namespace zarvi::platform::linux_shell {

// The colour a page paints its window with: the front end's `--background` design token,
// which follows the theme class of the page's root element. A script of the view's own, in a
// world apart from the page's scripts, in every document of the pages `allowed` matches, reads
// it at every change of that class (the page sets it as it starts; a theme switched in the
// settings reaches every page, hidden ones too), and `told` gets each new colour on the UI
// thread.
void follow_page_colour(WebKitWebView* view, const char* const* allowed, std::function<void(const GdkRGBA&)> told);

// The colour every page starts with, before it has said otherwise: the front end's default
// (dark) theme's background.
inline constexpr GdkRGBA first_page_colour{10 / 255.0, 10 / 255.0, 10 / 255.0, 1};

}  // namespace zarvi::platform::linux_shell
