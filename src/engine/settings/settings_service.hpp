#pragma once

#include <memory>

#include "base/runtime/fifo_mutex.hpp"
#include "base/util/shared_flag.hpp"
#include "platform/secret_store.hpp"
#include "storage/database/pool.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi {

// The settings side of the services: the database, the key store, the two gesture flags
// (the one place they live; the gesture listener reads the same cells) and the lock that keeps
// provider-profile saves and deletions one at a time, in the order they arrived.
// `write_lock` is held across store and database calls; profile reads and preference
// writes never take it.
struct SettingsService {
    db::DatabasePool db;
    SecretStoreHandle secret_store;
    SharedFlag double_copy_enabled;
    SharedFlag alt_space_enabled;
    runtime::FifoMutex write_lock;
};

std::shared_ptr<SettingsService> new_settings_service(db::DatabasePool db, SecretStoreHandle secret_store,
                                                      SharedFlag double_copy, SharedFlag alt_space);

// Hands the gesture preferences to the two flags the listener reads, one after the other.
void apply_hotkey_preferences(const SettingsService& service, const AppPreferences& preferences);

}  // namespace zarvi
