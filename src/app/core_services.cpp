/*
 * Builds the application's state in one pass: database, credential store, migration of old
 * secrets, services, then the stored preferences and settings. Each step uses what earlier ones
 * opened, so the order matters, and a failure returns at once with an error code, a message for
 * the user and the underlying cause. The same pass can run on a worker thread, with its result
 * delivered through a future.
 */
#include "app/core_services.hpp"

#include "app/app_state.hpp"
#include "app/tray_menu.hpp"
#include "base/logger/logger.hpp"
#include "engine/secrets/legacy_migration.hpp"
#include "engine/settings/preset_seeds.hpp"
#include "platform/platform.hpp"
#include "storage/database/database.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi {

CoreServiceSources default_core_service_sources(std::shared_ptr<HeldLegacySecretKey> legacy_secret_key) {
    // Nothing is opened here: the two lambdas run only when build_core_services calls them, on
    // whichever thread that is.
    return {
        [] { return init_database(platform::data_dir_provider(), preset_seeds()); },
        [] { return platform::open_system_secret_store(); },
        std::move(legacy_secret_key),
    };
}

CoreServices build_core_services(const CoreServiceSources& sources) {
    log("INFO", "正在初始化数据库...");
    auto db = sources.open_database();
    if (!db) {
        return std::unexpected(new_startup_error("DATABASE_INIT_FAILED",
                                                 "数据库初始化失败。请确认应用数据目录可写后重试。", db.error()));
    }
    log("INFO", "数据库初始化成功");

    auto store = sources.open_secrets();
    if (!store) {
        return std::unexpected(new_startup_error("SECRET_STORE_INIT_FAILED",
                                                 "Windows 凭据管理器或 macOS 钥匙串暂时不可用。", store.error()));
    }

    // The callback returns nothing, so the migration's outcome comes back through this variable.
    std::expected<void, std::string> migrated;
    const auto migrate = [&](const std::optional<LegacySecretKey>& key) {
        migrated = migrate_legacy_secrets(*db, **store, key);
    };
    // The migration runs without a key too, and its failure then ends start-up just the same.
    if (sources.legacy_secret_key) sources.legacy_secret_key->with_copy(migrate);
    else migrate(std::nullopt);
    if (!migrated) {
        return std::unexpected(new_startup_error(
            "SECRET_MIGRATION_FAILED", "旧 API Key 迁移失败，原数据已保留。请检查系统安全存储后重试。",
            migrated.error()));
    }
    if (sources.legacy_secret_key) sources.legacy_secret_key->let_go();

    auto translation = new_translation_service(*store, *db);
    auto speech = new_speech_service(*store, *db);

    // Both gestures start switched on; the stored preferences are applied only after the settings
    // service exists.
    SharedFlag double_copy(true);
    SharedFlag alt_space(true);
    auto settings = new_settings_service(*db, *store, double_copy, alt_space);

    auto preferences = load_app_preferences(settings->db);
    if (!preferences) {
        return std::unexpected(
            new_startup_error("PREFERENCES_LOAD_FAILED", "应用偏好读取失败。", to_text(preferences.error())));
    }
    apply_hotkey_preferences(*settings, *preferences);

    auto dev_mode = get_setting(*db, "dev_mode");
    if (!dev_mode) {
        return std::unexpected(
            new_startup_error("SETTINGS_LOAD_FAILED", "应用设置读取失败。", dev_mode.error().message));
    }

    auto shell = std::make_shared<ShellState>(ShellState{
        .window = {.main_pinned = SharedFlag(false),
                   .dev_mode_enabled = SharedFlag(*dev_mode && **dev_mode == "true"),
                   .alt_space_held_elsewhere = SharedFlag(false),
                   .refresh_tray_menu = refresh_tray_menu},
        .tray = std::make_shared<TrayCell>(),
    });
    return CoreState{std::move(shell), std::make_shared<EngineServices>(EngineServices{
                         .settings_service = settings,
                         .db = *db,
                         .translation_service = translation,
                         .speech_service = speech,
                     })};
}

std::future<CoreServices> begin_core_services(CoreServiceSources sources) {
    // The async policy forces a separate thread; a deferred task would do no work until someone
    // waited. The closure owns the sources, so the caller's copy may go away. Destroying the last
    // future of this task blocks until the task has finished.
    return std::async(std::launch::async, [sources = std::move(sources)] {
        log("INFO", "开始初始化应用...");
        return build_core_services(sources);
    });
}

}  // namespace zarvi
