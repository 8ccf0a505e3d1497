// The history window's two reads at 100,000 rows: the first page (50 entries) and the
// statistics, first on a database as the migration alone leaves it with the original
// statements, then after the start-up repairs with the repository's statements. Prints
// min / median / max wall-clock milliseconds of each, the median processor time, and
// whether both answer the same.

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "machine_load.hpp"
#include "storage/database/migrations.hpp"
#include "storage/database/pool.hpp"
#include "storage/database/repairs.hpp"
#include "storage/repositories/history.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int rows = 100'000;
constexpr int page_size = 50;
constexpr int runs = 40;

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

Figures measure(const std::function<void()>& run) {
    run();  // warm the page cache
    std::vector<double> times;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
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

void print(const char* what, const Figures& f) {
    std::printf("  %-12s wall min %8.3f  median %8.3f  max %8.3f ms   cpu median %8.3f ms\n", what, f.min, f.median,
                f.max, f.cpu_median);
}

template <typename T>
T must(std::expected<T, zarvi::db::DbError> value, const char* what) {
    if (!value) {
        std::fprintf(stderr, "%s: %s\n", what, value.error().message.c_str());
        std::exit(1);
    }
    return std::move(*value);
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

}  // namespace

int main() {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("zarvi-history-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int status = 0;
    {
        auto pool = must(zarvi::db::DatabasePool::connect(dir / "history.db"), "connect");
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
        std::printf("history_bench: %d rows (texts of %lld and %lld characters on average), first page of %d, %d runs each\n",
                    rows, static_cast<long long>(average.int64("s").value_or(0)),
                    static_cast<long long>(average.int64("t").value_or(0)), page_size, runs);

        std::vector<zarvi::db::Row> before_page;
        std::int64_t before_count = 0, before_size = 0;
        std::printf("before (baseline indexes, original statements):\n");
        print("first page", measure([&] { before_page = must(pool.fetch_all(original_page_sql, {page_size, 0}), "page"); }));
        print("statistics", measure([&] {
                  auto row = must(pool.fetch_one(original_stats_sql), "stats");
                  before_count = row.int64("count").value();
                  before_size = row.int64("size").value();
              }));

        zarvi::db::run_startup_repairs(pool);
        std::vector<zarvi::HistoryEntry> after_page;
        zarvi::HistoryStats after_stats;
        std::printf("after (start-up indexes, repository statements):\n");
        print("first page", measure([&] { after_page = must(zarvi::query_history_page(pool, page_size, 0), "page"); }));
        print("statistics", measure([&] { after_stats = must(zarvi::query_history_stats(pool), "stats"); }));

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
