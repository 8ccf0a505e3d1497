/*
 * Starts the desktop program in a fixed order: claim the single instance, prepare the environment
 * and Xlib, open the display, then build the shell and run GTK's loop. Failures before the loop
 * are printed to stderr and answer 1.
 */
#include "platform/desktop_shell.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <X11/Xlib.h>

#include "platform/linux/gtk.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/own_environment.hpp"
#include "platform/linux/ui_thread.hpp"
#include "platform/posix/single_instance.hpp"

namespace zarvi::platform {

int run_desktop_shell(ShellHooks hooks, const AppContext& context, std::vector<std::string> args) {
    const bool automation = std::find(args.begin(), args.end(), "--automation") != args.end();

    auto folder = posix::instance_directory(context.identifier);
    if (!folder) {
        std::fprintf(stderr, "%s: %s\n", context.product_name.c_str(), folder.error().c_str());
        return 1;
    }
    std::error_code ignored;
    // `args` is copied here because the shell still needs it below. If the working directory can't
    // be read, an empty path is handed over instead of an exception.
    auto claim = posix::claim_instance(*folder, {args, std::filesystem::current_path(ignored).string()});
    if (!claim) {
        std::fprintf(stderr, "%s: %s\n", context.product_name.c_str(), claim.error().c_str());
        return 1;
    }
    if (claim->handed_over()) return 0;
    if (hooks.on_sole_instance) hooks.on_sole_instance();

    // The shell speaks X11: the keyboard hook needs it, and on Wayland it runs in XWayland.
    linux_shell::set_own_environment("GDK_BACKEND", "x11", true);
    // Has to precede the first Xlib call, so it stands before gtk_init_check, which opens the
    // display.
    XInitThreads();  // the keyboard hook talks to the server from a thread of its own
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s: cannot open the display\n", context.product_name.c_str());
        return 1;
    }
    linux_shell::ui_thread::adopt_current();

    linux_shell::ShellStart start{std::move(args), automation, std::move(claim->server), *folder};
    auto shell = std::make_shared<linux_shell::LinuxShell>(context, std::move(hooks), std::move(start));
    shell->start();
    // Blocks until the loop is quit; the local `shell` keeps a reference to the shell throughout.
    gtk_main();
    return 0;
}

}  // namespace zarvi::platform
