/*
 * Changes variables of the program's own environment and keeps what each held before, so that a
 * launch context can undo the changes for another program. Both functions share one list under a
 * mutex, and a variable enters it once, at its first change.
 */
#include "platform/linux/own_environment.hpp"

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zarvi::platform::linux_shell {
namespace {

struct Changed {
    std::string name;
    std::optional<std::string> before;  // empty: it was not set
};

std::mutex changes_mutex;
std::vector<Changed>& changes() {
    static std::vector<Changed> list;
    return list;
}

}  // namespace

void set_own_environment(const char* name, const char* value, bool overwrite) {
    const char* before = g_getenv(name);
    if (before != nullptr && !overwrite) return;
    // Copied before g_setenv runs, since that may invalidate the pointer g_getenv returned.
    std::optional<std::string> was = before != nullptr ? std::optional<std::string>(before) : std::nullopt;
    g_setenv(name, value, TRUE);
    std::lock_guard lock(changes_mutex);
    for (const Changed& change : changes()) {
        if (change.name == name) return;  // the first value before is the one to give back
    }
    changes().push_back({name, std::move(was)});
}

GAppLaunchContext* launch_context_for_other_programs() {
    GAppLaunchContext* context = g_app_launch_context_new();
    std::lock_guard lock(changes_mutex);
    for (const Changed& change : changes()) {
        // A variable that was not set is removed again rather than left empty, since programs can
        // tell the two apart.
        if (change.before) {
            g_app_launch_context_setenv(context, change.name.c_str(), change.before->c_str());
        } else {
            g_app_launch_context_unsetenv(context, change.name.c_str());
        }
    }
    return context;
}

}  // namespace zarvi::platform::linux_shell
