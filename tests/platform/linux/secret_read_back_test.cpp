/*
 * Checks the verdict check_secret_read_back gives on a secret just written, from the bytes written
 * and the result of reading them back: success only for identical bytes, otherwise an error text
 * that depends on what went wrong.
 */
#include <gtest/gtest.h>

#include "platform/linux/system_secret_store.hpp"

namespace zarvi {
namespace {

using ReadBack = std::expected<std::optional<std::string>, std::string>;

TEST(SecretReadBack, WriteCountsOnlyWhenTheSameBytesComeBack) {
    EXPECT_TRUE(check_secret_read_back("sk-1", ReadBack(std::optional<std::string>("sk-1"))));
    // An empty secret that reads back empty counts as written; that differs from finding nothing,
    // which is an error below.
    EXPECT_TRUE(check_secret_read_back("", ReadBack(std::optional<std::string>(""))));

    struct Case {
        const char* name;
        std::string written;
        ReadBack read_back;
        std::string error;
    };
    // Explicit lengths keep the NUL bytes: "sk\0x" has 4 bytes and "sk\0" has 3, so a comparison
    // that stopped at NUL would wrongly accept both. A failed read passes its own error text
    // through.
    const Case cases[] = {
        {"different text", "sk-1", std::optional<std::string>("sk-2"), "系统安全存储写入校验失败"},
        {"trimmed by the store", " sk-1 ", std::optional<std::string>("sk-1"), "系统安全存储写入校验失败"},
        {"cut at NUL", std::string("sk\0x", 4), std::optional<std::string>("sk"), "系统安全存储写入校验失败"},
        {"longer", "sk", std::optional<std::string>(std::string("sk\0", 3)), "系统安全存储写入校验失败"},
        {"empty instead of the key", "sk", std::optional<std::string>(""), "系统安全存储写入校验失败"},
        {"read failed", "sk", std::unexpected(std::string("Cannot autolaunch D-Bus")), "Cannot autolaunch D-Bus"},
        {"nothing found", "sk", std::optional<std::string>(), "写入后在系统安全存储中找不到该凭据"},
    };
    for (const auto& c : cases) {
        const auto verdict = check_secret_read_back(c.written, c.read_back);
        ASSERT_FALSE(verdict) << c.name;
        EXPECT_EQ(verdict.error(), c.error) << c.name;
    }
}

}  // namespace
}  // namespace zarvi
