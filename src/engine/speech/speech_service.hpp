#pragma once

#include <memory>

#include "engine/requests/request_service.hpp"

namespace zarvi {

// What a speech request works with: the enabled speech profile, and a registry kept apart
// from the translation's.
struct SpeechService : RequestService {};

std::shared_ptr<SpeechService> new_speech_service(SecretStoreHandle store, db::DatabasePool db);

}  // namespace zarvi
