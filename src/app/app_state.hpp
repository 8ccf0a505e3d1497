#pragma once

#include <memory>
#include <mutex>

#include "base/util/shared_flag.hpp"
#include "engine/settings/settings_service.hpp"
#include "engine/translation/translation_service.hpp"
#include "platform/tray.hpp"
#include "storage/database/pool.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi {

// The tray icon, once the setup hook has built it; it disappears with its handle.
struct TrayCell {
    std::mutex mutex;
    std::unique_ptr<platform::TrayIcon> icon;
};

// The shared state every command and background task of a started application uses.
// Exists only after a successful start-up.
struct AppState {
    std::shared_ptr<SettingsService> settings_service;
    db::DatabasePool db;
    SharedFlag main_pinned;
    SharedFlag dev_mode_enabled;
    std::shared_ptr<TrayCell> tray = std::make_shared<TrayCell>();
    SharedFlag double_copy_enabled;  // the same cells as in the settings service
    SharedFlag alt_space_enabled;
    std::shared_ptr<TranslationService> translation_service;
    std::shared_ptr<SpeechService> speech_service;
};

inline void store_main_pinned(const SharedFlag& flag, bool value) { flag.set(value); }
inline bool is_main_pinned(const SharedFlag& flag) { return flag.get(); }

// Hands the gesture preferences to the two flags the listener reads, one after the other.
void apply_hotkey_preferences(const SettingsService& service, const AppPreferences& preferences);

}  // namespace zarvi
