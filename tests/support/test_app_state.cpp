/*
 * Builds the services and the shell state for a test on one database pool and one secret store,
 * which the settings, translation and speech services share. Nothing is registered with a shell
 * until manage_in is called.
 */
#include "support/test_app_state.hpp"

#include "app/tray_menu.hpp"
#include "engine/settings/settings_service.hpp"
#include "engine/speech/speech_service.hpp"
#include "engine/translation/translation_service.hpp"

namespace zarvi::testing {
namespace {

std::shared_ptr<EngineServices> make_services(const TestDatabase& database, const SecretStoreHandle& secrets) {
    return std::make_shared<EngineServices>(EngineServices{
        .settings_service = new_settings_service(database.pool(), secrets, SharedFlag(true), SharedFlag(true)),
        .db = database.pool(),
        .translation_service = new_translation_service(secrets, database.pool()),
        .speech_service = new_speech_service(secrets, database.pool()),
    });
}

std::shared_ptr<ShellState> make_shell_state() {
    return std::make_shared<ShellState>(ShellState{
        .window = {.main_pinned = SharedFlag(false),
                   .dev_mode_enabled = SharedFlag(false),
                   .alt_space_held_elsewhere = SharedFlag(false),
                   .refresh_tray_menu = refresh_tray_menu},
        .tray = std::make_shared<TrayCell>(),
    });
}

}  // namespace

// Members are initialised in the order the struct declares them, so database and secrets exist
// before make_services reads them; declaring services above either would hand it an unbuilt
// member.
TestAppState::TestAppState() : services(make_services(database, secrets)), shell_state(make_shell_state()) {}

void TestAppState::manage_in(platform::Shell& shell) const { manage_app_state(shell.state(), shell_state, services); }

}  // namespace zarvi::testing
