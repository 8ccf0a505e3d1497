#pragma once

#include <memory>

#include "engine/settings/settings_service.hpp"
#include "engine/speech/speech_service.hpp"
#include "engine/translation/translation_service.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

// The services every command and background task works with, built by a successful
// start-up and registered with the shell. Copies share the services. The gesture flags
// live in the settings service, which writes them; `db` is the pool the services share.
struct EngineServices {
    std::shared_ptr<SettingsService> settings_service;
    db::DatabasePool db;
    std::shared_ptr<TranslationService> translation_service;
    std::shared_ptr<SpeechService> speech_service;
};

}  // namespace zarvi
