#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/data_dir.hpp"
#include "storage/database/pool.hpp"
#include "storage/database/seeding.hpp"

namespace zarvi {

inline constexpr std::string_view database_file_name = "zarvi_translator.db";

// Finds (creating it when missing, private to the user) the application data directory,
// opens the pool on the database file in it, migrates the schema and seeds the built-in
// providers' rows. Runs once at start-up. The failure text has its paths masked.
std::expected<db::DatabasePool, std::string> init_database(const platform::DataDirProvider& paths,
                                                           const db::PresetSeeds& seeds,
                                                           const db::PoolOptions& options = {});

// Creates the application's data directory, private to the user, before anything else may:
// the web views keep their own data inside it and would otherwise create it first, readable
// by all. Logs nothing: `init_database` later logs what this found (a directory it had to
// create reads as missing there). A directory that cannot be found or made is left to
// `init_database` to report.
void prepare_app_folders(const platform::DataDirProvider& paths);

// Creates the directory and every missing parent, each readable by the user only.
// A directory that exists already is left as it is.
std::expected<void, std::string> create_private_dir_all(const std::filesystem::path& dir);

}  // namespace zarvi
