#include "support/test_app_state.hpp"

#include "engine/settings/settings_service.hpp"
#include "engine/translation/translation_service.hpp"

namespace zarvi::testing {
namespace {

std::shared_ptr<AppState> make_state(const TestDatabase& database, const SecretStoreHandle& secrets) {
    SharedFlag double_copy(true);
    SharedFlag alt_space(true);
    return std::make_shared<AppState>(AppState{
        .settings_service = new_settings_service(database.pool(), secrets, double_copy, alt_space),
        .db = database.pool(),
        .main_pinned = SharedFlag(false),
        .dev_mode_enabled = SharedFlag(false),
        .tray = std::make_shared<TrayCell>(),
        .double_copy_enabled = double_copy,
        .alt_space_enabled = alt_space,
        .translation_service = new_engine_service(secrets, database.pool()),
        .speech_service = new_engine_service(secrets, database.pool()),
    });
}

}  // namespace

TestAppState::TestAppState() : state(make_state(database, secrets)) {}

}  // namespace zarvi::testing
