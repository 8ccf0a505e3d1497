/*
 * Keeps settings as key and text rows and converts the preferences struct to and from those rows
 * and JSON. Loading takes each member from its row or from the struct's default; saving writes the
 * rows in one transaction. JSON input is checked against the fields table before build reads it,
 * and the table, build and the array form of the JSON share one fixed order. get_setting,
 * set_setting and store_setting return database errors as they are, while read_setting and the
 * functions that load and save preferences turn them into command errors.
 */
#include "storage/repositories/settings.hpp"

#include <array>

#include "base/util/text.hpp"

namespace zarvi {
namespace {

// REPLACE removes the old row and inserts a new one, so a column not named here would fall back to
// its default on each write. It depends on key being unique; otherwise a second row would be
// added.
constexpr std::string_view upsert_setting_sql =
    "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES (?, ?, CURRENT_TIMESTAMP)";

// Gives the two texts that parse_bool_setting recognises, so a saved flag reads back unchanged.
constexpr std::string_view flag_text(bool value) { return value ? "true" : "false"; }

// The fallback stands in only for a missing row. A stored empty text is returned as it is.
std::expected<std::string, CommandError> read_text(const db::DatabasePool& pool, std::string_view key,
                                                   std::string_view fallback) {
    auto value = read_setting(pool, key);
    if (!value) return std::unexpected(std::move(value.error()));
    return value->has_value() ? std::move(**value) : std::string(fallback);
}

// A missing row or an unrecognised text counts as on, which matches the defaults of both hotkey
// members. A flag that is off by default could not be read through this function.
std::expected<bool, CommandError> read_flag(const db::DatabasePool& pool, std::string_view key) {
    auto value = read_setting(pool, key);
    if (!value) return std::unexpected(std::move(value.error()));
    return parse_bool_setting(*value, true);
}

// How a JSON value is named in a refusal.
std::string describe(const nlohmann::json& value) {
    // The number 5 becomes integer `5`. Strings get no backticks because dump() already puts them
    // in quotes, and arrays and objects are named by kind only, which keeps their contents out of
    // the message.
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "boolean `" + value.dump() + "`";
        case nlohmann::json::value_t::string:
            return "string " + value.dump();
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

enum class FieldType { text, flag };

struct Field {
    std::string_view name;
    FieldType type;
};

// Position i here is values[i] in build and element i of the array form, so reordering one without
// the others would put values in the wrong members. A new preference also needs the array sizes,
// the length message, to_json and the load and write functions changed.
constexpr std::array<Field, 6> fields{{
    {settings_keys::theme, FieldType::text},
    {settings_keys::primary_target, FieldType::text},
    {settings_keys::secondary_target, FieldType::text},
    {settings_keys::locale, FieldType::text},
    {settings_keys::hotkey_double_copy, FieldType::flag},
    {settings_keys::hotkey_alt_space, FieldType::flag},
}};

// Null is not treated as absent: a null theme gives "invalid type: null, expected a string".
std::expected<void, std::string> check_type(const Field& field, const nlohmann::json& value) {
    if (field.type == FieldType::text && !value.is_string()) {
        return std::unexpected("invalid type: " + describe(value) + ", expected a string");
    }
    if (field.type == FieldType::flag && !value.is_boolean()) {
        return std::unexpected("invalid type: " + describe(value) + ", expected a boolean");
    }
    return {};
}

// All six pointers must be set and their values already checked by check_type, in the order of
// fields. A null pointer would be dereferenced, and get throws on a value of another type.
AppPreferences build(const std::array<const nlohmann::json*, 6>& values) {
    AppPreferences out;
    out.theme = values[0]->get<std::string>();
    out.primary_target = values[1]->get<std::string>();
    out.secondary_target = values[2]->get<std::string>();
    out.locale = values[3]->get<std::string>();
    out.hotkey_double_copy = values[4]->get<bool>();
    out.hotkey_alt_space = values[5]->get<bool>();
    return out;
}

}  // namespace

std::expected<std::optional<std::string>, db::DbError> get_setting(const db::DatabasePool& pool, std::string_view key) {
    auto row = pool.fetch_optional("SELECT value FROM settings WHERE key = ?", {key});
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::optional<std::string>{};
    auto value = (*row)->text("value");
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<std::string>{std::move(*value)};
}

// Does not commit; the row lasts only if the caller commits the transaction. write_app_preferences
// uses this to group its rows.
std::expected<void, db::DbError> set_setting(db::Transaction& transaction, std::string_view key,
                                             std::string_view value) {
    auto written = transaction->execute(upsert_setting_sql, {key, value});
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

std::expected<void, db::DbError> store_setting(const db::DatabasePool& pool, std::string_view key,
                                               std::string_view value) {
    auto written = pool.execute(upsert_setting_sql, {key, value});
    if (!written) return std::unexpected(std::move(written.error()));
    return {};
}

std::expected<std::optional<std::string>, CommandError> read_setting(const db::DatabasePool& pool,
                                                                     std::string_view key) {
    auto value = get_setting(pool, key);
    // Only the message of the database error is carried over into the command error.
    if (!value) return std::unexpected(from_database_error(std::move(value.error().message)));
    return std::move(*value);
}

bool parse_bool_setting(const std::optional<std::string>& value, bool fallback) {
    if (!value) return fallback;
    // The comparison is exact: "True", "1" or "true" with a space after it all give the fallback.
    if (*value == "true") return true;
    if (*value == "false") return false;
    return fallback;
}

// "  en " gives "en". Blank text with the fallback "en" also gives "en", and without a fallback
// gives an empty string. The fallback itself is not trimmed.
std::string trim_or_default(std::string_view value, std::optional<std::string_view> fallback) {
    const std::string_view trimmed = text::trim(value);
    if (!trimmed.empty()) return std::string(trimmed);
    return fallback ? std::string(*fallback) : std::string();
}

std::expected<AppPreferences, CommandError> load_app_preferences(const db::DatabasePool& pool) {
    AppPreferences out;
    // The fallback views in the list below point into this object's strings, so it has to outlive
    // the loop.
    const AppPreferences defaults;
    // Each entry pairs a key with a pointer to the member it fills, so the loop writes straight
    // into out. On an early return the partly filled struct is dropped.
    for (auto [key, field, fallback] :
         {std::tuple{settings_keys::theme, &out.theme, std::string_view(defaults.theme)},
          std::tuple{settings_keys::primary_target, &out.primary_target, std::string_view(defaults.primary_target)},
          std::tuple{settings_keys::secondary_target, &out.secondary_target,
                     std::string_view(defaults.secondary_target)},
          std::tuple{settings_keys::locale, &out.locale, std::string_view(defaults.locale)}}) {
        auto value = read_text(pool, key, fallback);
        if (!value) return std::unexpected(std::move(value.error()));
        *field = std::move(*value);
    }
    auto double_copy = read_flag(pool, settings_keys::hotkey_double_copy);
    if (!double_copy) return std::unexpected(std::move(double_copy.error()));
    out.hotkey_double_copy = *double_copy;
    auto alt_space = read_flag(pool, settings_keys::hotkey_alt_space);
    if (!alt_space) return std::unexpected(std::move(alt_space.error()));
    out.hotkey_alt_space = *alt_space;
    return out;
}

std::expected<void, CommandError> write_app_preferences(const db::DatabasePool& pool,
                                                        const AppPreferences& preferences) {
    // Shared by the three steps that can fail here: beginning, writing and committing.
    const auto failed = [](db::DbError error) {
        return std::unexpected(from_database_error(std::move(error.message)));
    };
    auto transaction = pool.begin();
    if (!transaction) return failed(std::move(transaction.error()));
    // The pairs hold views, not copies. They point into preferences, which outlives the loop, and
    // into the string literals from flag_text.
    const std::array<std::pair<std::string_view, std::string_view>, 6> rows{{
        {settings_keys::theme, preferences.theme},
        {settings_keys::primary_target, preferences.primary_target},
        {settings_keys::secondary_target, preferences.secondary_target},
        {settings_keys::locale, preferences.locale},
        {settings_keys::hotkey_double_copy, flag_text(preferences.hotkey_double_copy)},
        {settings_keys::hotkey_alt_space, flag_text(preferences.hotkey_alt_space)},
    }};
    for (const auto& [key, value] : rows) {
        // On failure the transaction goes out of scope uncommitted and rolls back.
        if (auto written = set_setting(*transaction, key, value); !written) return failed(std::move(written.error()));
    }
    // Commit can fail too, and until it succeeds none of the rows are stored, so its result
    // decides the outcome.
    if (auto committed = transaction->commit(); !committed) return failed(std::move(committed.error()));
    return {};
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the
// output. Plain nlohmann::json would sort the names and put hotkey_alt_space first.
nlohmann::ordered_json to_json(const AppPreferences& preferences) {
    nlohmann::ordered_json out;
    out["theme"] = preferences.theme;
    out["primary_target"] = preferences.primary_target;
    out["secondary_target"] = preferences.secondary_target;
    out["locale"] = preferences.locale;
    out["hotkey_double_copy"] = preferences.hotkey_double_copy;
    out["hotkey_alt_space"] = preferences.hotkey_alt_space;
    return out;
}

std::expected<AppPreferences, std::string> app_preferences_from_json(const nlohmann::json& value) {
    // Null means the member has not been found yet, which the last loop tests. The pointers borrow
    // from value, and build copies the data out before returning.
    std::array<const nlohmann::json*, 6> values{};
    if (value.is_array()) {
        // The length must match exactly, as position is all that names an element. Five elements
        // give "invalid length 5, expected struct AppPreferences with 6 elements".
        if (value.size() != fields.size()) {
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct AppPreferences with 6 elements");
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (auto ok = check_type(fields[i], value[i]); !ok) return std::unexpected(std::move(ok.error()));
            values[i] = &value[i];
        }
        return build(values);
    }
    if (!value.is_object())
        return std::unexpected("invalid type: " + describe(value) + ", expected struct AppPreferences");
    // Wrong types of present members first, then the first missing member in field order.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // Looking up by known name means extra members in the object are ignored. An object
        // holding only a numeric locale is refused for that type, not for its missing theme.
        auto it = value.find(fields[i].name);
        if (it == value.end()) continue;
        if (auto ok = check_type(fields[i], *it); !ok) return std::unexpected(std::move(ok.error()));
        values[i] = &*it;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (values[i] == nullptr) return std::unexpected("missing field `" + std::string(fields[i].name) + "`");
    }
    return build(values);
}

}  // namespace zarvi
