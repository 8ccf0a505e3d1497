/*
 * Builds the shared service object that translation requests run on, taking over both handles.
 */
#include "engine/translation/translation_service.hpp"

namespace zarvi {

std::shared_ptr<TranslationService> new_translation_service(SecretStoreHandle store, db::DatabasePool db) {
    return make_request_service<TranslationService>(std::move(store), std::move(db));
}

}  // namespace zarvi
