#include "app/app_state.hpp"

namespace zarvi {

void apply_hotkey_preferences(const SettingsService& service, const AppPreferences& preferences) {
    service.double_copy_enabled.set(preferences.hotkey_double_copy);
    service.alt_space_enabled.set(preferences.hotkey_alt_space);
}

}  // namespace zarvi
