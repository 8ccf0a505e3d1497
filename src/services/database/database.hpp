#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/data_dir.hpp"
#include "services/database/pool.hpp"

namespace zarvi {

inline constexpr std::string_view database_file_name = "zarvi_translator.db";

// Finds (creating it when missing, private to the user) the application data directory,
// opens the pool on the database file in it, migrates the schema and seeds the preset
// providers. Runs once at start-up. The failure text has its paths masked.
std::expected<db::DatabasePool, std::string> init_database(const platform::DataDirProvider& paths,
                                                           const db::PoolOptions& options = {});

// Creates the directory and every missing parent, each readable by the user only.
// A directory that exists already is left as it is.
std::expected<void, std::string> create_private_dir_all(const std::filesystem::path& dir);

}  // namespace zarvi
