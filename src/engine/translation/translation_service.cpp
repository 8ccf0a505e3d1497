#include "engine/translation/translation_service.hpp"

namespace zarvi {

std::shared_ptr<TranslationService> new_translation_service(SecretStoreHandle store, db::DatabasePool db) {
    return std::make_shared<TranslationService>(
        TranslationService{.secret_store = std::move(store), .sessions = {}, .db = std::move(db)});
}

}  // namespace zarvi
