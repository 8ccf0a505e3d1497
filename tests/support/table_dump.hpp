/*
 * Runs a query and flattens each row to one line of text, so that a test can compare a result with
 * a list of strings. A failed acquire or query comes back as a single line that starts with ERROR,
 * which then shows up in the comparison.
 */
#pragma once

#include <string>
#include <type_traits>
#include <variant>
#include <string_view>
#include <vector>

#include "storage/database/pool.hpp"
#include "support/log_buffer.hpp"

namespace zarvi::testing {

// Every row of the query as "v1|v2|...", NULL as "NULL", blobs in hex.
inline std::vector<std::string> dump(const db::DatabasePool& pool, std::string_view sql) {
    std::vector<std::string> out;
    auto connection = pool.acquire();
    if (!connection) return {"ERROR " + connection.error().message};
    auto rows = (*connection)->fetch_all(sql);
    if (!rows) return {"ERROR " + rows.error().message};
    // Column names are not exposed by Row, so the query names them c0, c1, ...
    for (const auto& row : *rows) {
        std::string line;
        // The loop ends at the first name the row lacks: columns c0, c1 and c3 give two values,
        // and a row without c0 gives an empty line.
        for (int i = 0;; ++i) {
            const db::SqlValue* value = row.find("c" + std::to_string(i));
            if (value == nullptr) break;
            if (i > 0) line += '|';
            std::visit(
                [&line](const auto& v) {
                    using T = std::decay_t<decltype(v)>;
                    if constexpr (std::is_same_v<T, std::monostate>) {
                        line += "NULL";
                    } else if constexpr (std::is_same_v<T, std::string>) {
                        line += v;
                    } else if constexpr (std::is_same_v<T, db::Blob>) {
                        static const char* hex = "0123456789abcdef";
                        // High half first, so the byte 0xAF becomes af.
                        for (auto b : v) (line += hex[b >> 4]) += hex[b & 15];
                    } else {
                        line += std::to_string(v);
                    }
                },
                value->storage());
        }
        out.push_back(std::move(line));
    }
    return out;
}

}  // namespace zarvi::testing
