/*
 * Brings the database from nothing to a migrated and seeded pool, and creates its directory with
 * private permissions. prepare_app_folders may run first; it leaves the directory it made in a
 * mutex-guarded variable, which init_database consumes to log the state as it was at launch. The
 * start-up steps then run in a fixed order: directory, connection, migration, repairs, seeds. A
 * failed directory, connection, migration or seed step ends the sequence with an error text.
 */
#include "storage/database/database.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>

#include "base/logger/logger.hpp"
#include "storage/database/mask_path.hpp"
#include "storage/database/migrations.hpp"
#include "storage/database/repairs.hpp"
#include "storage/database/seeding.hpp"

namespace zarvi {
namespace {

// Any stat failure reads as missing, including a denied search permission or a dangling symbolic
// link.
bool has_metadata(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool is_existing_directory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void log_info(std::string_view message) { log("INFO", message); }
void log_error(std::string_view message) { log("ERROR", message); }

// The directory that prepare_app_folders created, until init_database has logged it.
std::mutex launch_mutex;
std::optional<std::filesystem::path> created_at_launch;

// Compares and clears under one lock, so the record is used at most once. A different directory
// leaves it in place.
bool take_created_at_launch(const std::filesystem::path& dir) {
    std::lock_guard lock(launch_mutex);
    if (created_at_launch != dir) return false;
    created_at_launch.reset();
    return true;
}

// The directory step of init_database: the directory counts as missing when it was missing
// at the process's start, though prepare_app_folders has made it since.
std::expected<void, std::string> ensure_data_dir(const std::filesystem::path& dir) {
    // The record is checked first so that it is consumed even though the directory now exists. In
    // that case creation runs again, finds each component present and succeeds.
    if (!take_created_at_launch(dir) && has_metadata(dir)) {
        log_info("[DB] 目录已存在");
        return {};
    }
    log_info("[DB] 目录不存在，正在创建...");
    if (auto created = create_private_dir_all(dir); !created) {
        std::string masked = mask_path(created.error(), dir, app_data_dir_placeholder);
        log_error("[DB] 创建目录失败: " + masked);
        return std::unexpected(std::move(masked));
    }
    log_info("[DB] 目录创建成功");
    return {};
}

}  // namespace

std::expected<void, std::string> create_private_dir_all(const std::filesystem::path& dir) {
    std::filesystem::path current;
    for (const auto& part : dir) {
        current /= part;
        // The root needs no mkdir, and a trailing slash yields an empty last part. For /a/b the
        // loop tries /a, then /a/b.
        if (part.empty() || current == current.root_path()) continue;
        // Trying mkdir before looking leaves no gap in which another process could create the
        // directory between check and creation.
        if (::mkdir(current.c_str(), 0700) == 0) continue;
        // errno is saved at once because the stat call in the next check can overwrite it.
        const int error = errno;
        // EEXIST is also reported for a plain file, which cannot hold the next component and so
        // counts as a failure.
        if (error == EEXIST && is_existing_directory(current)) continue;
        // The whole target is named (not the failing component), so that masking the
        // target hides every path in the text.
        return std::unexpected("failed to create directory " + path_to_text_lossy(dir) + ": " +
                               std::error_code(error, std::generic_category()).message() + " (os error " +
                               std::to_string(error) + ")");
    }
    return {};
}

void prepare_app_folders(const platform::DataDirProvider& paths) {
    auto dir = paths.app_data_dir();
    // An existing directory keeps its permissions and is not recorded. The record is set only
    // after creation succeeded.
    if (!dir || has_metadata(*dir) || !create_private_dir_all(*dir)) return;
    std::lock_guard lock(launch_mutex);
    created_at_launch = *dir;
}

std::expected<db::DatabasePool, std::string> init_database(const platform::DataDirProvider& paths,
                                                           const db::PresetSeeds& seeds,
                                                           const db::PoolOptions& options) {
    log_info("[DB] 开始初始化数据库...");

    auto dir = paths.app_data_dir();
    if (!dir) {
        log_error("[DB] 获取应用数据目录失败: " + dir.error());
        return std::unexpected(dir.error());
    }

    if (auto ready = ensure_data_dir(*dir); !ready) return std::unexpected(std::move(ready.error()));

    const std::filesystem::path file = *dir / database_file_name;
    log_info("[DB] 已解析应用数据库位置");
    // This must be asked before connecting, since opening a connection creates a missing file.
    log_info(std::string("[DB] 数据库是否存在: ") + (has_metadata(file) ? "true" : "false"));
    log_info("[DB] 正在连接数据库...");

    auto pool = db::DatabasePool::connect(file, options);
    if (!pool) {
        // The file path is masked before the directory, which is a prefix of it.
        std::string masked = mask_path(pool.error().message, file, app_database_placeholder);
        masked = mask_path(masked, *dir, app_data_dir_placeholder);
        log_error("[DB] 连接数据库失败: " + masked);
        return std::unexpected(std::move(masked));
    }
    log_info("[DB] 数据库连接成功");

    // Seeding follows the migration because the provider tables come from the baseline script.
    if (auto migrated = db::run_migrations(*pool); !migrated) {
        log_error("[DB] 执行版本化迁移失败: " + migrated.error());
        return std::unexpected(std::move(migrated.error()));
    }
    db::run_startup_repairs(*pool);

    if (auto seeded = db::seed_provider_presets(*pool, seeds.providers); !seeded) {
        return std::unexpected(std::move(seeded.error()));
    }
    if (auto seeded = db::seed_speech_provider_presets(*pool, seeds.speech_providers); !seeded) {
        return std::unexpected(std::move(seeded.error()));
    }

    log_info("[DB] 数据库初始化完成!");
    // Moves the pool out of the local expected; on the error returns above, that local is
    // destroyed instead.
    return std::move(*pool);
}

}  // namespace zarvi
