#include "engine/translation/translation_service.hpp"

namespace zarvi {

std::shared_ptr<EngineService> new_engine_service(SecretStoreHandle store, db::DatabasePool db) {
    // The 60-second limit of every request; a value-initialised duration here would be zero.
    return std::make_shared<EngineService>(
        EngineService{std::move(store), SessionRegistry{}, std::move(db), std::chrono::seconds(60)});
}

}  // namespace zarvi
