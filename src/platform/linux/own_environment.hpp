#pragma once

#include <gio/gio.h>

namespace zarvi::platform::linux_shell {

// Environment values the program sets for itself and for the web processes it starts
// (which inherit its environment), but which the programs it opens for the user, such as a
// browser for a link, must not inherit: a WebKit browser would run without its JIT.
//
// Sets `name` to `value` (kept as it is when set already and `overwrite` is false) and
// remembers what it was before, on the UI thread before the first web process starts.
void set_own_environment(const char* name, const char* value, bool overwrite);

// A launch context (owned by the caller) whose environment is the program's with every value
// set_own_environment changed put back as it was.
GAppLaunchContext* launch_context_for_other_programs();

}  // namespace zarvi::platform::linux_shell
