#include "app/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command_set.hpp"
#include "app/setup.hpp"
#include "app/tray_menu.hpp"
#include "app/window_events.hpp"
#include "base/logger/logger.hpp"
#include "commands/dispatcher.hpp"
#include "commands/startup_status.hpp"
#include "engine/secrets/legacy_secret_cipher.hpp"
#include "platform/desktop_shell.hpp"
#include "platform/platform.hpp"
#include "platform/shell/app_context.hpp"
#include "storage/database/database.hpp"

namespace zarvi {
namespace {

constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// The compiled-in context is built on a thread of its own with a large stack; a failure
// there ends the process.
platform::AppContext build_context() {
    std::optional<platform::AppContext> context;
    const bool ran = platform::run_on_large_stack(context_thread_stack, [&context] {
        try {
            context = platform::build_app_context(platform::frontend_assets(), platform::window_icon_png(),
                                                  platform::compiled_updater_settings());
        } catch (...) {
            context.reset();
        }
    });
    if (!ran) {
        std::fputs("unable to create thread with 8MiB stack\n", stderr);
        std::abort();
    }
    if (!context) {
        std::fputs("the generated application context failed during creation\n", stderr);
        std::exit(101);
    }
    return std::move(*context);
}

}  // namespace

int run(int argc, char** argv) {
    // First of all, while this is the one thread and nothing has been started: the legacy
    // key must reach no web process and no program opened for the user.
    const std::shared_ptr<HeldLegacySecretKey> legacy_secret_key = take_legacy_secret_key();
    log("INFO", "应用启动中...");
    register_application_commands(commands::command_registry());

    // The initialisation begins once this is the one instance, and the setup hook waits
    // for what is left of it.
    auto begun = std::make_shared<std::future<CoreServices>>();
    platform::ShellHooks hooks;
    hooks.on_sole_instance = [begun, legacy_secret_key] {
        *begun = begin_core_services(default_core_service_sources(legacy_secret_key));
        // The credential store is first reached here, on the UI thread while the worker opens
        // the database, and before the shell initialises GTK and WebKit; the worker's own call
        // answers the same. On Linux that first use registers some seventy GObject types, and a
        // type registered on one thread while another runs a class initialiser that needs it
        // deadlocks both (GLib's type system: seen as a program that never showed a window).
        (void)platform::open_system_secret_store();
    };
    hooks.on_created = [](const platform::AppHandle& app) { app->state().manage(std::make_shared<StartupState>()); };
    hooks.setup = [begun, legacy_secret_key](const platform::AppHandle& app) {
        auto initialising =
            begun->valid() ? std::move(*begun) : begin_core_services(default_core_service_sources(legacy_secret_key));
        if (auto done = setup(app, std::move(initialising)); !done) {
            std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n",
                         done.error().c_str());
            std::exit(EXIT_FAILURE);
        }
    };
    // While the migration has not run to its end, a restart (the start-up error view's retry)
    // hands the key to the new process, which tries again.
    hooks.restart_handoff = [legacy_secret_key](const platform::RestartSpawn& spawn) {
        if (legacy_secret_key) legacy_secret_key->with_environment_entries(spawn);
        else spawn({});
    };
    hooks.on_window_event = handle_window_event;
    hooks.dispatch = commands::dispatch_command;
    hooks.on_second_instance = [](const platform::AppHandle& app, std::vector<std::string> args, std::string cwd) {
        on_second_instance(app, args, cwd);
    };

    prepare_app_folders(platform::data_dir_provider());
    static const platform::AppContext context = build_context();
    return platform::run_desktop_shell(std::move(hooks), context, std::vector<std::string>(argv + 1, argv + argc));
}

}  // namespace zarvi
