#include "services/translation_service.hpp"

namespace zarvi {

std::shared_ptr<EngineService> new_engine_service(SecretStoreHandle store, db::DatabasePool db) {
    // Every member named: an empty `{}` would make the time-out zero.
    return std::make_shared<EngineService>(
        EngineService{std::move(store), SessionRegistry{}, std::move(db), std::chrono::seconds(60)});
}

}  // namespace zarvi
