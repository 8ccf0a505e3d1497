#pragma once

#include <memory>

#include "engine/requests/request_service.hpp"

namespace zarvi {

// What a translation request works with; it also writes the history.
struct TranslationService : RequestService {};

std::shared_ptr<TranslationService> new_translation_service(SecretStoreHandle store, db::DatabasePool db);

}  // namespace zarvi
