#include "storage/database/repairs.hpp"

#include <string_view>

#include "base/logger/logger.hpp"

namespace zarvi::db {
namespace {

struct Repair {
    std::string_view name;
    std::string_view sql;
};

// The history page sorts by datetime(created_at) DESC, id DESC: an index on exactly
// that expression, read backwards, hands out the rows in that order (the row id is
// every index's last key), so the first page stops after its rows instead of sorting
// the whole table. The statistics read the text size of every row; from this index
// they read it without touching the texts.
constexpr Repair repairs[] = {
    {"idx_translation_history_page_order",
     "CREATE INDEX IF NOT EXISTS idx_translation_history_page_order\n"
     "ON translation_history(datetime(created_at))"},
    {"idx_translation_history_text_size",
     "CREATE INDEX IF NOT EXISTS idx_translation_history_text_size\n"
     "ON translation_history((LENGTH(source_text) + LENGTH(translated_text)))"},
};

}  // namespace

void run_startup_repairs(const DatabasePool& pool) {
    for (const Repair& repair : repairs) {
        // A row whose created_at is the text 'now' makes datetime() refuse to be indexed.
        if (auto done = pool.execute(repair.sql); !done) {
            log("ERROR", "[DB] 创建索引 " + std::string(repair.name) + " 失败: " + done.error().message);
        }
    }
}

}  // namespace zarvi::db
