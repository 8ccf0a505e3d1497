#include "services/translation_service.hpp"

namespace zarvi {

std::shared_ptr<EngineService> new_engine_service(SecretStoreHandle store, db::DatabasePool db) {
    return std::make_shared<EngineService>(EngineService{std::move(store), SessionRegistry{}, std::move(db), {}});
}

}  // namespace zarvi
