/*
 * Builds the shared settings object from its database, key store and flags, and copies the saved
 * gesture preferences into those flags.
 */
#include "engine/settings/settings_service.hpp"

#include <utility>

namespace zarvi {

std::shared_ptr<SettingsService> new_settings_service(db::DatabasePool db, SecretStoreHandle secret_store,
                                                      SharedFlag double_copy, SharedFlag alt_space) {
    return std::make_shared<SettingsService>(std::move(db), std::move(secret_store), std::move(double_copy),
                                             std::move(alt_space));
}

// The service can be const because setting a flag changes the shared cell behind it, not the
// service.
void apply_hotkey_preferences(const SettingsService& service, const AppPreferences& preferences) {
    service.double_copy_enabled.set(preferences.hotkey_double_copy);
    service.alt_space_enabled.set(preferences.hotkey_alt_space);
}

}  // namespace zarvi
