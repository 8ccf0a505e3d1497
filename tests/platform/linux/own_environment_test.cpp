/*
 * Checks that variables the program sets for itself through set_own_environment stay out of the
 * environment given to programs it launches. Each case prepares a variable with GLib, overrides
 * it, then compares the program's own value with the one in a fresh launch context.
 */
#include "platform/linux/own_environment.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace zarvi::platform::linux_shell {
namespace {

// The value of `name` in a launch context's environment; empty when it is not set there.
std::optional<std::string> launched_value(const char* name) {
    GAppLaunchContext* context = launch_context_for_other_programs();
    gchar** environment = g_app_launch_context_get_environment(context);
    const char* value = g_environ_getenv(environment, name);
    // The value points into the environment array, so it is copied before g_strfreev releases that
    // array.
    std::optional<std::string> found = value != nullptr ? std::optional<std::string>(value) : std::nullopt;
    g_strfreev(environment);
    g_object_unref(context);
    return found;
}

// Each case has names of its own: the program's environment keeps what the cases set.
TEST(OwnEnvironment, OtherProgramsGetTheEnvironmentAsItWasBeforeTheProgramChangedIt) {
    g_unsetenv("ZARVI_OWN_UNSET");
    // The last argument decides whether an existing value is replaced; with false, "ours" is set
    // here only because the variable was absent.
    set_own_environment("ZARVI_OWN_UNSET", "ours", false);
    EXPECT_STREQ(g_getenv("ZARVI_OWN_UNSET"), "ours");
    EXPECT_EQ(launched_value("ZARVI_OWN_UNSET"), std::nullopt) << "not set before: not set for them";

    g_setenv("ZARVI_OWN_REPLACED", "theirs", TRUE);
    set_own_environment("ZARVI_OWN_REPLACED", "ours", true);
    // The second override must not save "ours" as the earlier value; launched programs still get
    // "theirs".
    set_own_environment("ZARVI_OWN_REPLACED", "ours again", true);
    EXPECT_STREQ(g_getenv("ZARVI_OWN_REPLACED"), "ours again");
    EXPECT_EQ(launched_value("ZARVI_OWN_REPLACED"), "theirs") << "the first value before comes back";

    g_setenv("ZARVI_OWN_KEPT", "theirs", TRUE);
    set_own_environment("ZARVI_OWN_KEPT", "ours", false);
    EXPECT_STREQ(g_getenv("ZARVI_OWN_KEPT"), "theirs") << "a value set from outside wins";
    EXPECT_EQ(launched_value("ZARVI_OWN_KEPT"), "theirs");

    g_setenv("ZARVI_OWN_OTHER", "untouched", TRUE);
    EXPECT_EQ(launched_value("ZARVI_OWN_OTHER"), "untouched") << "the rest is the program's own";
}

}  // namespace
}  // namespace zarvi::platform::linux_shell
