#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "platform/data_dir.hpp"
#include "storage/database/pool.hpp"
#include "support/temp_dir.hpp"

namespace zarvi::testing {

// A data directory at a fixed place (or a fixed failure).
class FixedDataDir final : public platform::DataDirProvider {
public:
    explicit FixedDataDir(std::filesystem::path dir) : result_(std::move(dir)) {}
    explicit FixedDataDir(std::unexpected<std::string> failure) : result_(std::move(failure)) {}
    [[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir() const override { return result_; }

private:
    std::expected<std::filesystem::path, std::string> result_;
};

// The application database as start-up leaves it (migrated, presets seeded), in a
// fresh temporary directory.
class TestDatabase {
public:
    explicit TestDatabase(const db::PoolOptions& options = {});

    [[nodiscard]] const db::DatabasePool& pool() const { return pool_; }
    [[nodiscard]] std::filesystem::path data_dir() const { return dir_.path() / "data"; }
    [[nodiscard]] std::filesystem::path file() const;

private:
    TempDir dir_;
    db::DatabasePool pool_;
};

}  // namespace zarvi::testing
