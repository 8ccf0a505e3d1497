#pragma once

#include <chrono>
#include <memory>

#include "engine/translation/session_registry.hpp"
#include "platform/secret_store.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

// What a translation request works with: the enabled profile and its key, the history it
// writes, and the registry of its one current request.
struct TranslationService {
    SecretStoreHandle secret_store;
    SessionRegistry sessions;
    db::DatabasePool db;
    // Bounds a request's whole provider call, however steadily the reply is arriving.
    std::chrono::milliseconds timeout = request_time_limit;
};

std::shared_ptr<TranslationService> new_translation_service(SecretStoreHandle store, db::DatabasePool db);

}  // namespace zarvi
