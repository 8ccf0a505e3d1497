/*
 * Runs the application's start-up on a fake shell, with a database in a temporary directory and a
 * secret store in memory, and checks what a good start and a start failing at one chosen step
 * leave behind. sources() packs the openers of the database and the store; they read `prepare` and
 * `secret_failure` when called, so a test sets these before start(). start() makes setup() the
 * shell's setup hook and runs it; the tests then read the shell's managed state, its windows and
 * tray, and the log. The legacy key test calls build_core_services() directly instead.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_state.hpp"
#include "app/setup.hpp"
#include "base/logger/logger.hpp"
#include "commands/startup_status.hpp"
#include "engine/settings/preset_seeds.hpp"
#include "storage/database/database.hpp"
#include "app/core_services.hpp"
#include "support/fake_shell.hpp"
#include "support/legacy_secret_sealer.hpp"
#include "support/log_buffer.hpp"
#include "support/memory_secret_store.hpp"
#include "support/temp_dir.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

using ::testing::Contains;
using ::testing::IsSubsetOf;
using ::testing::Not;
using ::testing::StartsWith;
using zarvi::testing::logged_messages;

// True when `expected` appear in `actual` in this order (other lines may come between).
bool in_order(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    // `it` steps past each match, so a line listed twice must also be logged twice: {a, a} against
    // {a, b} finds a at 0, searches on from b, reaches the end and gives false.
    auto it = actual.begin();
    for (const auto& line : expected) {
        it = std::find(it, actual.end(), line);
        if (it == actual.end()) return false;
        ++it;
    }
    return true;
}

class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Lines left in the buffer by an earlier start could satisfy this test's checks.
        clear_log_buffer(logger());
        shell->add_standard_windows();
        shell->set_monitors({platform::fake::FakeShell::monitor(0, 0, 1920, 1080)});
        shell->fake_window("main")->set_geometry(
            platform::fake::FakeWindowGeometry{}.at(3, 3).sized(720, 400).on(shell->monitors()[0]));
        // The start's outcome is read from this state, and status() dereferences it unchecked, so
        // it must be managed before start().
        shell->state().manage(std::make_shared<StartupState>());
    }
    void TearDown() override { shell->fake_keyboard_hook().stop(); }

    CoreServiceSources sources() {
        return {
            [this]() -> std::expected<db::DatabasePool, std::string> {
                // The database gets a subfolder of its own, so that a test can block it by putting
                // a file at that path first.
                auto pool = init_database(testing::FixedDataDir(dir.path() / "data"), preset_seeds());
                // Runs after the database is initialised and before setup() reads from it; a
                // failed open skips it and goes back as the error.
                if (pool && prepare) prepare(*pool);
                return pool;
            },
            [this]() -> std::expected<SecretStoreHandle, std::string> {
                if (secret_failure) return std::unexpected(*secret_failure);
                return secrets;
            },
            nullptr,
        };
    }
    void start() {
        platform::ShellHooks hooks;
        auto s = sources();
        // setup() must succeed even when a step fails: the failure tests start through this same
        // hook and look for the error in StartupState.
        hooks.setup = [s](const platform::AppHandle& app) { ASSERT_TRUE(setup(app, s)); };
        shell->set_hooks(std::move(hooks));
        shell->run_setup();
    }
    StartupStatus status() { return shell->state().try_get<StartupState>()->snapshot(); }

public:
    // These are public because the `arrange` functions of FailureCase reach them from outside the
    // class.
    std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
    testing::TempDir dir;
    std::shared_ptr<testing::MemorySecretStore> secrets = std::make_shared<testing::MemorySecretStore>();
    std::optional<std::string> secret_failure;
    std::function<void(db::DatabasePool&)> prepare;
};

TEST_F(StartupTest, AGoodStartLogsInOrderAndBringsEverythingUp) {
    start();
    EXPECT_TRUE(in_order(logged_messages(), {"开始初始化应用...", "正在初始化数据库...", "数据库初始化成功",
                                      "正在启动热键监听器...", "正在启动 Windows 热键监听器...",
                                      "正在初始化系统托盘...", "系统托盘初始化完成", "应用初始化完成"}))
        << ::testing::PrintToString(logged_messages());
    EXPECT_EQ(status(), StartupStatus::ready());
    ASSERT_TRUE(shell->state().try_get<EngineServices>());
    ASSERT_TRUE(shell->state().try_get<ShellState>());
    EXPECT_FALSE(shell->state().try_get<ShellState>()->window.dev_mode_enabled.get());
    EXPECT_EQ(shell->state().try_get<commands::WindowState>().get(), &shell->state().try_get<ShellState>()->window)
        << "the commands see the shell's own cells";
    ASSERT_TRUE(shell->tray_menu());
    EXPECT_EQ(shell->tray_menu()->items.size(), 5u);
    ASSERT_TRUE(shell->tray_image());
    EXPECT_EQ(shell->tray_image()->width, 512u);
    EXPECT_TRUE(shell->fake_window("main")->is_visible());
    // Centred for a width of 720, (1920 - 720) / 2 = 600; the top is 5 % of 1080, which is 54.
    EXPECT_THAT(shell->operations(), Contains("main.set_outer_position 600,54"));
    EXPECT_TRUE(shell->fake_keyboard_hook().wait_until_running());
}

TEST_F(StartupTest, DeveloperModeFromTheSettingsRowOnlyForTheExactText) {
    for (const auto& [value, expected] : {std::pair{"true", true}, std::pair{"TRUE", false}, std::pair{"1", false}}) {
        // Each value gets a shell and a database of its own, so that no row or tray menu carries
        // over into the next round.
        auto s = std::make_shared<platform::fake::FakeShell>();
        s->add_standard_windows();
        s->state().manage(std::make_shared<StartupState>());
        testing::TempDir d;
        std::string stored = value;
        CoreServiceSources src{
            [&]() -> std::expected<db::DatabasePool, std::string> {
                auto pool = init_database(testing::FixedDataDir(d.path()), preset_seeds());
                if (pool) {
                    (void)pool->execute("INSERT INTO settings (key, value) VALUES ('dev_mode', ?)", {stored});
                }
                return pool;
            },
            [&]() -> std::expected<SecretStoreHandle, std::string> { return secrets; },
            nullptr,
        };
        platform::ShellHooks hooks;
        hooks.setup = [src](const platform::AppHandle& app) { ASSERT_TRUE(setup(app, src)); };
        s->set_hooks(std::move(hooks));
        s->run_setup();
        ASSERT_TRUE(s->tray_menu()) << value;
        EXPECT_EQ(s->tray_menu()->items.size(), expected ? 6u : 5u) << value;
        // TearDown() stops only the hook of the fixture's own shell.
        s->fake_keyboard_hook().stop();
    }
}

TEST_F(StartupTest, HotkeyPreferencesTakeEffectAtStart) {
    // Only the double-copy row is written, so alt_space_enabled being true shows that one switch
    // does not turn off the other.
    prepare = [](db::DatabasePool& pool) {
        (void)pool.execute("INSERT INTO settings (key, value) VALUES ('hotkey_double_copy', 'false')");
    };
    start();
    auto services = shell->state().try_get<EngineServices>();
    ASSERT_TRUE(services);
    EXPECT_FALSE(services->settings_service->double_copy_enabled.get());
    EXPECT_TRUE(services->settings_service->alt_space_enabled.get());
}

struct FailureCase {
    // Becomes the end of the test's name, so it must be unique in the suite and hold only
    // characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    const char* code;
    std::function<void(StartupTest&)> arrange;
};

class StartupFailureTest : public StartupTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartupFailureTest, FailsItsStepShowsMainUnplacedAndBuildsNothing) {
    GetParam().arrange(*this);
    start();
    const auto now = status();
    ASSERT_EQ(now.kind, StartupStatus::Kind::failed);
    EXPECT_EQ(now.error->code, GetParam().code);
    EXPECT_THAT(logged_messages(), Contains(StartsWith(std::string("应用核心服务初始化失败: ") + GetParam().code + ": ")));
    EXPECT_FALSE(shell->state().try_get<EngineServices>());
    EXPECT_FALSE(shell->state().try_get<ShellState>());
    EXPECT_FALSE(shell->state().try_get<commands::WindowState>());
    EXPECT_FALSE(shell->tray_menu());
    EXPECT_TRUE(shell->fake_window("main")->is_visible());
    EXPECT_THAT(shell->operations(), Not(Contains(StartsWith("main.set_outer_position"))));
    EXPECT_EQ(shell->fake_keyboard_hook().run_count(), 0) << "no hotkey listener";
}

// The database case puts a plain file where the data folder belongs, and the store case needs only
// the error its opener returns. The other three let both openers succeed and spoil one stored
// value through `prepare`.
INSTANTIATE_TEST_SUITE_P(
    Steps, StartupFailureTest,
    ::testing::Values(
        FailureCase{"Database", "DATABASE_INIT_FAILED",
                    [](StartupTest& fx) { std::ofstream(fx.dir.path() / "data") << "a file, not a folder"; }},
        FailureCase{"SecretStore", "SECRET_STORE_INIT_FAILED",
                    [](StartupTest& fx) { fx.secret_failure = "系统安全存储不可用: no bus"; }},
        FailureCase{"Migration", "SECRET_MIGRATION_FAILED",
                    [](StartupTest& fx) {
                        // The space and the exclamation mark are outside the base64 alphabet, so
                        // the stored key cannot be decoded. The UPDATE relies on an 'openai' row
                        // being there already: without one it would change nothing and the case
                        // would not fail.
                        fx.prepare = [](db::DatabasePool& pool) {
                            (void)pool.execute("UPDATE provider_configs SET api_key = 'not base64!' "
                                               "WHERE provider_name = 'openai'");
                        };
                    }},
        FailureCase{"Preferences", "PREFERENCES_LOAD_FAILED",
                    [](StartupTest& fx) {
                        // X'00ff' is an SQL blob literal: two raw bytes in a place where text is
                        // expected, so loading the row fails. The Settings case stores the same
                        // blob under another key, and the key decides which code is reported.
                        fx.prepare = [](db::DatabasePool& pool) {
                            (void)pool.execute("INSERT INTO settings (key, value) VALUES ('theme', X'00ff')");
                        };
                    }},
        FailureCase{"Settings", "SETTINGS_LOAD_FAILED",
                    [](StartupTest& fx) {
                        fx.prepare = [](db::DatabasePool& pool) {
                            (void)pool.execute("INSERT INTO settings (key, value) VALUES ('dev_mode', X'00ff')");
                        };
                    }}),
    [](const ::testing::TestParamInfo<FailureCase>& case_info) { return std::string(case_info.param.name); });

TEST_F(StartupTest, TheStoreFailureDetailKeepsItsPrefix) {
    secret_failure = "系统安全存储不可用: no bus";
    start();
    EXPECT_EQ(status().error->detail, "系统安全存储不可用: no bus");
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "zarvi_translator.db"))
        << "the database was created before the store failed";
}

// A start that fails before the old keys have moved keeps the legacy key, so that the start
// the start-up error view's retry makes is handed it and tries again; once they have moved,
// no later start needs it.
TEST_F(StartupTest, TheLegacyKeyIsKeptUntilTheMigrationIsDone) {
    // Shared with the sources below, so the test can see when start-up lets go of the key.
    const auto held = std::make_shared<HeldLegacySecretKey>(testing::test_legacy_key());
    const auto still_held = [&held] {
        bool given = false;
        // nullopt compares unequal to any key, so an emptied holder leaves `given` false.
        held->with_copy([&](const std::optional<LegacySecretKey>& key) { given = key == testing::test_legacy_key(); });
        return given;
    };
    auto src = sources();
    src.legacy_secret_key = held;
    // The opener runs this on every build, so all three builds begin with a sealed key in the row,
    // whatever the build before did there.
    prepare = [](db::DatabasePool& pool) {
        const auto sealed = testing::seal_legacy_secret("sk-old", testing::test_legacy_key(), {1, 2, 3});
        ASSERT_TRUE(pool.execute("UPDATE provider_configs SET api_key = ? WHERE provider_name = 'openai'", {sealed})
                        .has_value());
    };

    secret_failure = "系统安全存储不可用: no bus";
    EXPECT_FALSE(build_core_services(src));
    EXPECT_TRUE(still_held()) << "after a failure before the migration";
    secret_failure.reset();
    // One failure only: the second build uses it up, and the third can then store the key.
    secrets->fail_next(1, "locked");
    const auto failed = build_core_services(src);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, "SECRET_MIGRATION_FAILED");
    EXPECT_TRUE(still_held()) << "after a failed migration";

    ASSERT_TRUE(build_core_services(src));
    EXPECT_EQ(secrets->get_secret("translation-provider:openai").value(), "sk-old");
    EXPECT_FALSE(still_held()) << "let go once the keys have moved";
}

}  // namespace
}  // namespace zarvi
