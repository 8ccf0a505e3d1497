#include "engine/speech/speech_service.hpp"

namespace zarvi {

std::shared_ptr<SpeechService> new_speech_service(SecretStoreHandle store, db::DatabasePool db) {
    return std::make_shared<SpeechService>(
        SpeechService{.secret_store = std::move(store), .sessions = {}, .db = std::move(db)});
}

}  // namespace zarvi
