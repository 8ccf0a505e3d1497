/*
 * Checks the startup error and status types from the outside. A detail text is normalised when an
 * error is built; the error is then printed as text or carried inside a failed status, which is
 * written as JSON or kept in a StartupState. That state begins as initializing, takes one change
 * and is read back through a snapshot.
 */
#include <string>

#include <gtest/gtest.h>

#include "commands/startup_status.hpp"
#include "support/repeat.hpp"

namespace zarvi {
namespace {

using testing::repeat;

TEST(StartupError, DetailIsNormalised) {
    struct Case {
        std::string detail;
        std::string expected;
    };
    // Each \r and each \n becomes one space, so \r\n gives two. A detail of more than 500
    // characters keeps its first 500 and gains an ellipsis; one of exactly 500 stays as it is.
    const Case cases[] = {
        {"", ""},
        {"one\r\ntwo", "one  two"},
        {"a\nb\rc", "a b c"},
        {"  padded \t", "  padded \t"},  // not trimmed
        {repeat("x", 500), repeat("x", 500)},
        {repeat("x", 501), repeat("x", 500) + "…"},
        {repeat("库", 600), repeat("库", 500) + "…"},  // 1,800 bytes: characters count, not bytes
        {repeat("\n", 501), repeat(" ", 500) + "…"},
    };
    for (const auto& c : cases) {
        const auto e = new_startup_error("DATABASE_INIT_FAILED", "数据库初始化失败。", c.detail);
        EXPECT_EQ(e.detail, c.expected) << c.detail.substr(0, 30);
        EXPECT_EQ(e.code, "DATABASE_INIT_FAILED");
        EXPECT_EQ(e.message, "数据库初始化失败。");
    }
}

TEST(StartupError, TextFormLeavesTheMessageOut) {
    EXPECT_EQ(to_text(new_startup_error("SETTINGS_LOAD_FAILED", "应用设置读取失败。", "no such table")),
              "SETTINGS_LOAD_FAILED: no such table");
}

TEST(StartupStatusJson, TaggedByStatusInFieldOrder) {
    EXPECT_EQ(to_json(StartupStatus::initializing()).dump(), R"({"status":"initializing"})");
    EXPECT_EQ(to_json(StartupStatus::ready()).dump(), R"({"status":"ready"})");
    EXPECT_EQ(to_json(StartupStatus::failed(new_startup_error("C", "m", "d"))).dump(),
              R"({"status":"failed","error":{"code":"C","message":"m","detail":"d"}})");
}

TEST(StartupStateTest, StartsInitializingAndChangesOnce) {
    StartupState state;
    EXPECT_EQ(snapshot_startup_status(state), StartupStatus::initializing());
    EXPECT_TRUE(state.set(StartupStatus::failed(new_startup_error("C", "m", "d"))));
    // The first change wins: a later ready is refused with false and the stored failure stays.
    EXPECT_FALSE(state.set(StartupStatus::ready()));
    const auto snapshot = snapshot_startup_status(state);
    EXPECT_EQ(snapshot.kind, StartupStatus::Kind::failed);
    EXPECT_EQ(snapshot.error->code, "C");
}

}  // namespace
}  // namespace zarvi
