#pragma once

#include <memory>

#include "app/app_state.hpp"
#include "platform/shell.hpp"
#include "support/memory_secret_store.hpp"
#include "support/test_database.hpp"

namespace zarvi::testing {

// The state a successful start-up leaves, over a fresh database file and an in-memory
// secret store: the services and the shell's own state, not yet registered.
struct TestAppState {
    TestAppState();

    // Registers both with the shell, as the start-up does.
    void manage_in(platform::Shell& shell) const;

    TestDatabase database;
    std::shared_ptr<MemorySecretStore> secrets = std::make_shared<MemorySecretStore>();
    std::shared_ptr<EngineServices> services;  // built from the two above
    std::shared_ptr<ShellState> shell_state;
};

}  // namespace zarvi::testing
