#pragma once

#include <chrono>
#include <memory>
#include <utility>

#include "engine/requests/session_registry.hpp"
#include "platform/secret_store.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

// What a provider request works with: the enabled profile and its key, the database, and
// the registry of the one current request of its kind. Translation and speech each have a
// service type of their own on this base, so that neither can be handed the other's.
struct RequestService {
    SecretStoreHandle secret_store;
    SessionRegistry sessions;
    db::DatabasePool db;
    // Bounds a request's whole provider call, however steadily the reply is arriving.
    std::chrono::milliseconds timeout = request_time_limit;
};

template <typename Service>
std::shared_ptr<Service> make_request_service(SecretStoreHandle store, db::DatabasePool db) {
    return std::make_shared<Service>(
        Service{RequestService{.secret_store = std::move(store), .sessions = {}, .db = std::move(db)}});
}

}  // namespace zarvi
