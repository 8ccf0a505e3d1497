#pragma once

#include <chrono>
#include <memory>

#include "engine/translation/session_registry.hpp"
#include "platform/secret_store.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

// The translation and the speech service have the same shape; each has the registry of
// its one current request.
struct EngineService {
    SecretStoreHandle secret_store;
    SessionRegistry sessions;
    db::DatabasePool db;
    std::chrono::milliseconds timeout{60'000};
};

using TranslationService = EngineService;
using SpeechService = EngineService;

std::shared_ptr<EngineService> new_engine_service(SecretStoreHandle store, db::DatabasePool db);

}  // namespace zarvi
