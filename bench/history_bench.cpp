// The history window's two reads at 100,000 rows: the first page (50 entries) and the
// statistics, first on a database as the migration alone leaves it with the original
// statements, then after the start-up repairs with the repository's statements.
//
// Each read is timed three ways, from the call to the answer:
//   warm           the same connection asks again with nothing written in between;
//   after a store  another connection stored a translation first, as happens between two
//                  visits of the history window: the reading connection's page cache is
//                  stale then, and SQLite reads the pages it needs again;
//   new connection the first read of a connection the pool has just opened.
// Prints min / median / max wall-clock milliseconds and the median processor time, what
// storing a translation costs with and without the start-up indexes, the file's size,
// and whether both statements answer the same.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/runtime/cancellation.hpp"
#include "machine_load.hpp"
#include "storage/database/migrations.hpp"
#include "storage/database/pool.hpp"
#include "storage/database/repairs.hpp"
#include "storage/repositories/history.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int rows = 100'000;
constexpr int page_size = 50;
constexpr int runs = 40;
constexpr int single_inserts = 40;
constexpr int batch_inserts = 2'000;

constexpr std::string_view original_page_sql =
    "SELECT id, source_text, translated_text, source_lang, target_lang, provider, model, "
    "strftime('%Y-%m-%dT%H:%M:%SZ', created_at) AS created_at FROM translation_history "
    "ORDER BY datetime(created_at) DESC, id DESC LIMIT ? OFFSET ?";

constexpr std::string_view original_stats_sql =
    "SELECT COUNT(*) AS count, COALESCE(SUM(LENGTH(source_text) + LENGTH(translated_text)), 0) AS size "
    "FROM translation_history";

struct Figures {
    double min, median, max;  // wall clock
    double cpu_median;        // processor time of the process, which a busy machine does not stretch
};

double cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// `prepare` runs before each timed call, outside the timing.
Figures measure(const std::function<void()>& run, const std::function<void()>& prepare = {}, int count = runs) {
    if (prepare) prepare();
    run();  // warm the operating system's file cache
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < count; ++i) {
        if (prepare) prepare();
        const double cpu_start = cpu_ms();
        const auto start = Clock::now();
        run();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        cpu.push_back(cpu_ms() - cpu_start);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return {times.front(), times[times.size() / 2], times.back(), cpu[cpu.size() / 2]};
}

void print(const char* what, const Figures& f, const char* unit = "ms", double scale = 1) {
    std::printf("  %-34s wall min %8.3f  median %8.3f  max %8.3f %s   cpu median %8.3f %s\n", what, f.min * scale,
                f.median * scale, f.max * scale, unit, f.cpu_median * scale, unit);
}

template <typename T>
T must(std::expected<T, zarvi::db::DbError> value, const char* what) {
    if (!value) {
        std::fprintf(stderr, "%s: %s\n", what, value.error().message.c_str());
        std::exit(1);
    }
    return std::move(*value);
}

void must(std::expected<void, zarvi::db::DbError> done, const char* what) {
    if (!done) {
        std::fprintf(stderr, "%s: %s\n", what, done.error().message.c_str());
        std::exit(1);
    }
}

// Rows as translations accumulate them: texts of 10 to 160 characters, the translations
// in Chinese, several rows in the same second now and then.
void fill(const zarvi::db::DatabasePool& pool) {
    must(pool.execute(
             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
             "INSERT INTO translation_history (source_text, translated_text, source_lang, target_lang, provider, "
             "model, created_at) "
             "SELECT substr(printf('%d ', i) || replace(hex(randomblob(200)), '0', ' the '), 1, 10 + abs(random()) % 151), "
             "substr(printf('%d ', i) || replace(hex(randomblob(120)), 'A', '翻译的结果'), 1, 10 + abs(random()) % 151), "
             "'en', 'zh-CN', 'openai', 'gpt-4.1-mini', "
             "datetime('2024-01-01 00:00:00', '+' || (i * 7 / 3) || ' seconds') FROM n",
             {rows}),
         "fill");
}

const zarvi::NewHistoryEntry stored_translation{
    "The quick brown fox jumps over the lazy dog near the river bank.", "敏捷的棕色狐狸跳过了河岸边那只懒狗。", "en",
    "zh-CN", "openai", "gpt-4.1-mini"};

// One translation stored as the translation session stores it: its own transaction.
void store_translation(const zarvi::db::DatabasePool& pool) {
    const zarvi::runtime::CancellationToken token;
    auto transaction = must(pool.begin(), "begin");
    must(zarvi::insert_history_entry(transaction, stored_translation, token), "insert");
    must(transaction.commit(), "commit");
}

// Takes the table back to the rows `fill` made.
void drop_added_rows(const zarvi::db::DatabasePool& pool) {
    must(pool.execute("DELETE FROM translation_history WHERE id > ?", {rows}), "delete");
}

// What storing translations costs: one per transaction as the translation session stores
// them (bound by the disk's flush), and many in one transaction, where the work of
// keeping the indexes shows.
void print_insert_costs(const zarvi::db::DatabasePool& pool) {
    print("store, one per transaction", measure([&] { store_translation(pool); }, {}, single_inserts));
    const zarvi::runtime::CancellationToken token;
    print("store, in one transaction", measure([&] {
              auto transaction = must(pool.begin(), "begin");
              for (int i = 0; i < batch_inserts; ++i) {
                  must(zarvi::insert_history_entry(transaction, stored_translation, token), "insert");
              }
              must(transaction.commit(), "commit");
          }, [&] { drop_added_rows(pool); }, 5),
          "us/row", 1e3 / batch_inserts);
    drop_added_rows(pool);
}

void print_file_size(const fs::path& file) {
    std::printf("  %-34s %.1f MB\n", "file size", static_cast<double>(fs::file_size(file)) / 1e6);
}

// The three timings of one read. `writer` is another pool on the same file.
void print_read(const char* what, const fs::path& file, const zarvi::db::DatabasePool& pool,
                const zarvi::db::DatabasePool& writer, const std::function<void(const zarvi::db::DatabasePool&)>& read) {
    const std::string name(what);
    print((name + ", warm").c_str(), measure([&] { read(pool); }));
    print((name + ", after a store").c_str(), measure([&] { read(pool); }, [&] { store_translation(writer); }));
    drop_added_rows(writer);
    std::optional<zarvi::db::DatabasePool> fresh;
    print((name + ", new connection").c_str(), measure([&] { read(*fresh); }, [&] {
              fresh.reset();
              fresh = must(zarvi::db::DatabasePool::connect(file), "connect");
          }));
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("zarvi-history-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "history.db";
    int status = 0;
    {
        auto pool = must(zarvi::db::DatabasePool::connect(file), "connect");
        auto writer = must(zarvi::db::DatabasePool::connect(file), "connect");
        if (auto migrated = zarvi::db::run_migrations(pool); !migrated) {
            std::fprintf(stderr, "migrate: %s\n", migrated.error().c_str());
            return 1;
        }
        fill(pool);
        const auto average = must(pool.fetch_one("SELECT CAST(AVG(LENGTH(source_text)) AS INTEGER) AS s, "
                                                 "CAST(AVG(LENGTH(translated_text)) AS INTEGER) AS t "
                                                 "FROM translation_history"),
                                  "average");
        print_machine_load();
        std::printf("history_bench: %d rows (texts of %lld and %lld characters on average), first page of %d, "
                    "%d runs each\n",
                    rows, static_cast<long long>(average.int64("s").value_or(0)),
                    static_cast<long long>(average.int64("t").value_or(0)), page_size, runs);

        std::vector<zarvi::db::Row> before_page;
        std::int64_t before_count = 0, before_size = 0;
        std::printf("before (baseline indexes, original statements):\n");
        print_read("first page", file, pool, writer, [&](const zarvi::db::DatabasePool& on) {
            before_page = must(on.fetch_all(original_page_sql, {page_size, 0}), "page");
        });
        print_read("statistics", file, pool, writer, [&](const zarvi::db::DatabasePool& on) {
            auto row = must(on.fetch_one(original_stats_sql), "stats");
            before_count = row.int64("count").value();
            before_size = row.int64("size").value();
        });
        print_insert_costs(pool);
        print_file_size(file);

        zarvi::db::run_startup_repairs(pool);
        std::vector<zarvi::HistoryEntry> after_page;
        zarvi::HistoryStats after_stats;
        std::printf("after (start-up indexes, repository statements):\n");
        print_read("first page", file, pool, writer, [&](const zarvi::db::DatabasePool& on) {
            after_page = must(zarvi::query_history_page(on, page_size, 0), "page");
        });
        print_read("statistics", file, pool, writer, [&](const zarvi::db::DatabasePool& on) {
            after_stats = must(zarvi::query_history_stats(on), "stats");
        });
        print_insert_costs(pool);
        print_file_size(file);

        // The last reads of each side ran on the same rows.
        bool same = after_page.size() == before_page.size() && after_stats.count == before_count &&
                    after_stats.size == before_size;
        for (std::size_t i = 0; same && i < after_page.size(); ++i) {
            same = after_page[i].id == before_page[i].int64("id").value() &&
                   after_page[i].created_at == before_page[i].text("created_at").value();
        }
        std::printf("same answers: %s (count %lld, size %lld)\n", same ? "yes" : "NO",
                    static_cast<long long>(after_stats.count), static_cast<long long>(after_stats.size));
        status = same ? 0 : 1;
    }
    fs::remove_all(dir);
    return status;
}
