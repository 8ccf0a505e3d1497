#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "storage/database/pool.hpp"

namespace zarvi::db {

struct Migration {
    std::int64_t version;
    std::string_view description;
    std::string_view sql;
};

// The one versioned migration: the four tables, the repair of profiles enabled twice,
// and the indexes. Databases migrated before keep its SHA-384 digest in their ledger,
// so the text must never change by a single byte.
extern const Migration baseline_migration;

inline constexpr std::string_view migration_ledger_table = "schema_migrations";

// SHA-384 of the text's bytes.
std::array<std::uint8_t, 48> migration_checksum(std::string_view sql);

// Applies `baseline` once and records it in the ledger; later runs only verify the
// ledger. The failure text says what went wrong.
std::expected<void, std::string> run_migrations(const DatabasePool& pool);

}  // namespace zarvi::db
