/*
 * Creates the shared speech service from a secret store and a database pool.
 */
#include "engine/speech/speech_service.hpp"

namespace zarvi {

std::shared_ptr<SpeechService> new_speech_service(SecretStoreHandle store, db::DatabasePool db) {
    return make_request_service<SpeechService>(std::move(store), std::move(db));
}

}  // namespace zarvi
