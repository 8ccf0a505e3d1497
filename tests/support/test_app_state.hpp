#pragma once

#include <memory>

#include "app/app_state.hpp"
#include "support/memory_secret_store.hpp"
#include "support/test_database.hpp"

namespace zarvi::testing {

// An application state as a successful start-up leaves it, over a fresh database file
// and an in-memory secret store.
struct TestAppState {
    TestAppState();

    TestDatabase database;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<AppState> state;  // built from the two above
};

}  // namespace zarvi::testing
