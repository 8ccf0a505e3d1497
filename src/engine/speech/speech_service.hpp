#pragma once

#include <chrono>
#include <memory>

#include "engine/translation/session_registry.hpp"
#include "platform/secret_store.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

// What a speech request works with: the enabled speech profile and its key, and the
// registry of its one current request, kept apart from the translation's.
struct SpeechService {
    SecretStoreHandle secret_store;
    SessionRegistry sessions;
    db::DatabasePool db;
    // Bounds a request's synthesis.
    std::chrono::milliseconds timeout = request_time_limit;
};

std::shared_ptr<SpeechService> new_speech_service(SecretStoreHandle store, db::DatabasePool db);

}  // namespace zarvi
