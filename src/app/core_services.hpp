#pragma once

#include <expected>
#include <functional>
#include <string>

#include "commands/startup_status.hpp"
#include "platform/secret_store.hpp"
#include "platform/shell.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

// How start-up reaches the database and the credential store; tests swap them.
struct CoreServiceSources {
    std::function<std::expected<db::DatabasePool, std::string>()> open_database;
    std::function<std::expected<SecretStoreHandle, std::string>()> open_secrets;
};

CoreServiceSources default_core_service_sources();

// Brings up every service in a fixed order and registers the shell state and the services as its
// last step; the first failing step ends it with the start-up error of that step.
std::expected<void, StartupErrorInfo> init_core_services(const platform::AppHandle& app,
                                                         const CoreServiceSources& sources);

}  // namespace zarvi
