#pragma once

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "commands/startup_status.hpp"
#include "engine/secrets/legacy_secret_cipher.hpp"
#include "platform/secret_store.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

// How start-up reaches the database and the credential store, and the key of the keys that
// older versions stored; tests swap them.
struct CoreServiceSources {
    std::function<std::expected<db::DatabasePool, std::string>()> open_database;
    std::function<std::expected<SecretStoreHandle, std::string>()> open_secrets;
    // Let go once the migration is done, since no later start needs it; kept after a start
    // that failed before, for the restart that tries again. None: no key was given.
    std::shared_ptr<HeldLegacySecretKey> legacy_secret_key;
};

// The program's own, with the legacy key that the process took from its environment as it
// started (take_legacy_secret_key).
CoreServiceSources default_core_service_sources(std::shared_ptr<HeldLegacySecretKey> legacy_secret_key);

struct ShellState;
struct EngineServices;
// What a successful start-up registers with the shell (manage_app_state).
struct CoreState {
    std::shared_ptr<ShellState> shell;
    std::shared_ptr<EngineServices> services;
};
using CoreServices = std::expected<CoreState, StartupErrorInfo>;

// Brings up every service in a fixed order and answers the shell state and the services; the first failing step ends it with the start-up error of that step. The setup hook
// registers the state with the shell.
CoreServices build_core_services(const CoreServiceSources& sources);

// Begins start-up's initialisation ("开始初始化应用..." and build_core_services) on a thread
// of its own and answers its outcome to come. The program begins it as soon as it knows
// it is the one instance: the database's first-start writes then overlap the shell's
// start (the display, the windows, the web process) instead of following it.
std::future<CoreServices> begin_core_services(CoreServiceSources sources);

}  // namespace zarvi
