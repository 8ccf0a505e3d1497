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

// The data directory step of the start-up: a missing directory is created private to the
// user, with its log lines ("[DB] 目录不存在，正在创建...", "[DB] 目录创建成功"). True when
// it was created, false when it existed; the failure text has its path masked.
std::expected<bool, std::string> ensure_data_dir(const std::filesystem::path& dir);

// Creates the application's data directory before anything else may: the web views keep
// their own data inside it and would otherwise create it first, readable by all.
void prepare_app_folders(const platform::DataDirProvider& paths);

// Creates the directory and every missing parent, each readable by the user only.
// A directory that exists already is left as it is.
std::expected<void, std::string> create_private_dir_all(const std::filesystem::path& dir);

}  // namespace zarvi
