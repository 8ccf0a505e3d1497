/*
 * Defines the value type that carries SQL data both ways, as bound parameters and as the columns
 * of result rows. Its constructors are implicit, so a call can pass mixed C++ values in one braced
 * Params list. Row pairs such values with column names and offers access checked by type.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/database/db_error.hpp"

namespace zarvi::db {

using Blob = std::vector<std::uint8_t>;

// One SQL value: a bound parameter or a column of a result row.
class SqlValue {
public:
    using Storage = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

    // std::monostate is the first alternative, so a default-built value is NULL.
    SqlValue() = default;  // NULL
    SqlValue(std::nullptr_t) {}
    // Widened so that there is a single integer alternative; a 32-bit 7 and a 64-bit 7 compare
    // equal.
    SqlValue(std::int32_t v) : storage_(std::int64_t{v}) {}
    SqlValue(std::int64_t v) : storage_(v) {}
    SqlValue(double v) : storage_(v) {}
    SqlValue(std::string v) : storage_(std::move(v)) {}
    SqlValue(std::string_view v) : storage_(std::string(v)) {}
    // The pointer must not be null; a literal nullptr picks the NULL constructor instead.
    SqlValue(const char* v) : storage_(std::string(v)) {}
    SqlValue(Blob v) : storage_(std::move(v)) {}
    // NULL when empty.
    SqlValue(const std::optional<std::string>& v) {
        if (v) storage_ = *v;
    }
    // Flags are bound as the integers 1 and 0, explicitly, by the caller.
    SqlValue(bool) = delete;

    [[nodiscard]] bool is_null() const { return std::holds_alternative<std::monostate>(storage_); }
    [[nodiscard]] const Storage& storage() const { return storage_; }

    // The type counts too: integer 1 differs from real 1.0. Two NULLs are equal, unlike in SQL.
    friend bool operator==(const SqlValue&, const SqlValue&) = default;

private:
    Storage storage_;
};

using Params = std::vector<SqlValue>;

// A result row; columns are read by name.
class Row {
public:
    Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<SqlValue> values);

    [[nodiscard]] const SqlValue* find(std::string_view column) const;

    [[nodiscard]] std::expected<std::string, DbError> text(std::string_view column) const;
    [[nodiscard]] std::expected<std::optional<std::string>, DbError> optional_text(std::string_view column) const;
    [[nodiscard]] std::expected<std::int64_t, DbError> int64(std::string_view column) const;
    [[nodiscard]] std::expected<std::int32_t, DbError> int32(std::string_view column) const;
    [[nodiscard]] std::expected<Blob, DbError> blob(std::string_view column) const;

private:
    // Shared, so the rows of one result can use a single list of names.
    std::shared_ptr<const std::vector<std::string>> columns_;
    std::vector<SqlValue> values_;
};

}  // namespace zarvi::db
