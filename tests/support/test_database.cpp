/*
 * Opens a seeded database in a temporary directory and throws if that fails, so that no test goes
 * on without a pool.
 */
#include "engine/settings/preset_seeds.hpp"
#include "support/test_database.hpp"

#include <stdexcept>

#include "storage/database/database.hpp"

namespace zarvi::testing {
namespace {

db::DatabasePool open_database(const std::filesystem::path& dir, const db::PoolOptions& options) {
    auto pool = init_database(FixedDataDir(dir), preset_seeds(), options);
    if (!pool) throw std::runtime_error("test database: " + pool.error());
    return std::move(*pool);
}

}  // namespace

// dir_ is declared before pool_, so the directory is there when the database opens and outlives
// the pool at destruction.
TestDatabase::TestDatabase(const db::PoolOptions& options) : pool_(open_database(dir_.path() / "data", options)) {}

std::filesystem::path TestDatabase::file() const { return data_dir() / database_file_name; }

}  // namespace zarvi::testing
