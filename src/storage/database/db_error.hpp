#pragma once

#include <string>

namespace zarvi::db {

enum class DbErrorKind {
    sqlite,          // the library refused a call; `code` is its extended result code
    pool_timed_out,  // no connection became free within the acquire time-out
    decode,          // a result column is missing or holds a value of another type
    row_not_found,   // a query expected a row and found none
    interrupted,     // the statement was interrupted (SQLITE_INTERRUPT) by another thread
    cancelled,       // the caller's cancellation token won the wait
};

// A failure of the SQL access layer. `message` is the library's own text, with the
// database's file-system paths replaced by placeholders.
struct DbError {
    DbErrorKind kind = DbErrorKind::sqlite;
    int code = 0;
    std::string message;

    [[nodiscard]] bool is_cancelled() const { return kind == DbErrorKind::cancelled; }
};

inline constexpr const char* pool_timed_out_text = "pool timed out while waiting for an open connection";

}  // namespace zarvi::db
