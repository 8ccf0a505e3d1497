/*
 * Reads typed values out of a result row by column name. The getters look the column up with find
 * and then test which alternative the stored value holds, without converting between SQL types. A
 * missing name and a wrong type both come back as a decode error, with different texts, so the
 * caller has to check the result before using the value.
 */
#include "storage/database/sql_value.hpp"

#include <limits>

namespace zarvi::db {
namespace {

// The cases follow the order of the alternatives in SqlValue::Storage; reordering that variant
// means changing these numbers too.
const char* type_name(const SqlValue& value) {
    switch (value.storage().index()) {
        case 0:
            return "NULL";
        case 1:
            return "INTEGER";
        case 2:
            return "REAL";
        case 3:
            return "TEXT";
        default:
            return "BLOB";
    }
}

DbError missing_column(std::string_view column) {
    return {DbErrorKind::decode, 0, "no column found for name: " + std::string(column)};
}

DbError mismatched(std::string_view column, const char* expected, const SqlValue& value) {
    return {DbErrorKind::decode, 0,
            "error occurred while decoding column \"" + std::string(column) + "\": mismatched types; expected " +
                expected + ", found " + type_name(value)};
}

}  // namespace

Row::Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<SqlValue> values)
    : columns_(std::move(columns)), values_(std::move(values)) {}

// Names are compared exactly, including case, and the first match wins if two columns share a
// name. The pointer leads into this row and is valid only while the row lives unchanged.
const SqlValue* Row::find(std::string_view column) const {
    for (std::size_t i = 0; i < columns_->size() && i < values_.size(); ++i) {
        if ((*columns_)[i] == column) return &values_[i];
    }
    return nullptr;
}

// NULL fails here as a mismatch, and so does the integer 5, with "expected TEXT, found INTEGER".
std::expected<std::string, DbError> Row::text(std::string_view column) const {
    const SqlValue* value = find(column);
    if (value == nullptr) return std::unexpected(missing_column(column));
    if (const auto* s = std::get_if<std::string>(&value->storage())) return *s;
    return std::unexpected(mismatched(column, "TEXT", *value));
}

// Separates a NULL, which gives an empty optional, from a missing column, which is still an error.
std::expected<std::optional<std::string>, DbError> Row::optional_text(std::string_view column) const {
    const SqlValue* value = find(column);
    if (value == nullptr) return std::unexpected(missing_column(column));
    if (value->is_null()) return std::optional<std::string>{};
    if (const auto* s = std::get_if<std::string>(&value->storage())) return std::optional<std::string>{*s};
    return std::unexpected(mismatched(column, "TEXT", *value));
}

std::expected<std::int64_t, DbError> Row::int64(std::string_view column) const {
    const SqlValue* value = find(column);
    if (value == nullptr) return std::unexpected(missing_column(column));
    if (const auto* n = std::get_if<std::int64_t>(&value->storage())) return *n;
    return std::unexpected(mismatched(column, "INTEGER", *value));
}

std::expected<std::int32_t, DbError> Row::int32(std::string_view column) const {
    auto wide = int64(column);
    if (!wide) return std::unexpected(std::move(wide.error()));
    // Checked before narrowing: 3000000000 fits in 64 bits but exceeds 2147483647, so it is
    // refused instead of turning into a negative number.
    if (*wide < std::numeric_limits<std::int32_t>::min() || *wide > std::numeric_limits<std::int32_t>::max()) {
        return std::unexpected(DbError{DbErrorKind::decode, 0,
                                       "error occurred while decoding column \"" + std::string(column) +
                                           "\": integer out of range for a 32-bit value"});
    }
    return static_cast<std::int32_t>(*wide);
}

std::expected<Blob, DbError> Row::blob(std::string_view column) const {
    const SqlValue* value = find(column);
    if (value == nullptr) return std::unexpected(missing_column(column));
    if (const auto* b = std::get_if<Blob>(&value->storage())) return *b;
    return std::unexpected(mismatched(column, "BLOB", *value));
}

}  // namespace zarvi::db
