#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error/command_error.hpp"
#include "storage/database/pool.hpp"

namespace zarvi {

// The user's preferences, one settings row each.
struct AppPreferences {
    std::string theme = "dark";
    std::string primary_target = "zh-CN";
    std::string secondary_target = "en";
    std::string locale = "zh-CN";
    bool hotkey_double_copy = true;
    bool hotkey_alt_space = true;

    friend bool operator==(const AppPreferences&, const AppPreferences&) = default;
};

namespace settings_keys {
inline constexpr std::string_view theme = "theme";
inline constexpr std::string_view primary_target = "primary_target";
inline constexpr std::string_view secondary_target = "secondary_target";
inline constexpr std::string_view locale = "locale";
inline constexpr std::string_view hotkey_double_copy = "hotkey_double_copy";
inline constexpr std::string_view hotkey_alt_space = "hotkey_alt_space";
inline constexpr std::string_view dev_mode = "dev_mode";
inline constexpr std::string_view secrets_migrated_v1 = "secrets_migrated_v1";
}  // namespace settings_keys

// The stored value, or nothing when the key has no row.
std::expected<std::optional<std::string>, db::DbError> get_setting(const db::DatabasePool& pool, std::string_view key);
std::expected<void, db::DbError> set_setting(db::Transaction& transaction, std::string_view key,
                                             std::string_view value);
// One row written on its own, outside any transaction.
std::expected<void, db::DbError> store_setting(const db::DatabasePool& pool, std::string_view key,
                                               std::string_view value);
// `get_setting` with a database error reported as DB_OPERATION_FAILED.
std::expected<std::optional<std::string>, CommandError> read_setting(const db::DatabasePool& pool,
                                                                     std::string_view key);

// Exactly "true" or "false"; anything else (or nothing) gives the default.
bool parse_bool_setting(const std::optional<std::string>& value, bool fallback);

// The text without Unicode white space at its ends; when nothing is left, the default
// (or the empty text without one).
std::string trim_or_default(std::string_view text, std::optional<std::string_view> fallback = std::nullopt);

// Key by key, each missing key taking its default; the first failure ends the read.
std::expected<AppPreferences, CommandError> load_app_preferences(const db::DatabasePool& pool);
// All six keys in one transaction: either every one is written or none.
std::expected<void, CommandError> write_app_preferences(const db::DatabasePool& pool,
                                                        const AppPreferences& preferences);

// The JSON form, members in field order.
nlohmann::ordered_json to_json(const AppPreferences& preferences);
// Reads the JSON form (an object, or an array of the six values in field order); the
// failure text names what is wrong. Members named twice are refused by the strict
// JSON reader before a value gets here.
std::expected<AppPreferences, std::string> app_preferences_from_json(const nlohmann::json& value);

}  // namespace zarvi
