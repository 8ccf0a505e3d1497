#pragma once

#include <string>
#include <vector>

#include "platform/app_events.hpp"
#include "platform/shell/app_context.hpp"

namespace zarvi::platform {

// Runs the desktop application and answers the process's exit code. A start while
// another instance of the same identifier runs hands `args` and the working directory
// over to it and answers 0 at once. Otherwise the shell calls hooks.on_sole_instance,
// opens the display, creates every window of the context (hidden), calls hooks.setup on
// the UI thread and runs the event loop, which in practice ends only through Shell::exit. With "--automation" among the arguments,
// WebDriver sessions may drive the pages.
int run_desktop_shell(ShellHooks hooks, const AppContext& context, std::vector<std::string> args);

}  // namespace zarvi::platform
