#include <string>

#include <gtest/gtest.h>

#include "base/error/command_error.hpp"
#include "support/repeat.hpp"

namespace zarvi {
namespace {

using nlohmann::json;

using testing::repeat;

TEST(CommandError, JsonFormsAndText) {
    const auto e = new_command_error("TRANSLATION_FAILED", "errors.translationFailed", "翻译失败", false);
    EXPECT_EQ(to_error_value(e).dump(),
              R"({"code":"TRANSLATION_FAILED","message":"翻译失败","message_key":"errors.translationFailed","retryable":false})");
    EXPECT_EQ(to_record_json(e).dump(),
              R"({"code":"TRANSLATION_FAILED","message_key":"errors.translationFailed","message":"翻译失败","retryable":false})");
    EXPECT_EQ(to_text(e), "TRANSLATION_FAILED: 翻译失败");
}

TEST(CommandError, FixedConstructorsAreRetryable) {
    EXPECT_EQ(from_database_error("disk I/O error"),
              (CommandError{"DB_OPERATION_FAILED", "errors.database", "disk I/O error", true}));
    EXPECT_EQ(from_secret_store_error("locked"),
              (CommandError{"SECRET_STORE_FAILED", "errors.secretStore", "locked", true}));
}

TEST(SanitizeErrorMessage, ReplacesThenCuts) {
    struct Case {
        std::string text;
        std::string secret;
        std::string expected;
    };
    const Case cases[] = {
        {"bad key sk-1 and sk-1 again", "sk-1", "bad key [REDACTED] and [REDACTED] again"},
        {"Key SK-1", "sk-1", "Key SK-1"},                     // case-sensitive
        {"sk-1sk-1", "sk-1", "[REDACTED][REDACTED]"},
        {"aaa", "aa", "[REDACTED]a"},                         // left to right, no overlap
        {"a  b", "  ", "a[REDACTED]b"},                       // blanks are a secret too
        {"nothing", "", "nothing"},                           // empty secret: unchanged
        {repeat("x", 501), "", repeat("x", 500) + "…"},
        {repeat("x", 500), "", repeat("x", 500)},
        {repeat("汉", 400), "", repeat("汉", 400)},           // 1,200 bytes, not cut
        {repeat("汉", 501), "", repeat("汉", 500) + "…"},
        // The cut counts after the replacement: a replacement near the end is cut as well.
        {repeat("x", 495) + "KEY", "KEY", repeat("x", 495) + "[REDA…"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sanitize_error_message(c.text, c.secret), c.expected) << c.text.substr(0, 40);
    }
}

TEST(SanitizeErrorMessage, SeveralSecretsLongestFirst) {
    // The key as stored (with blanks) and as trimmed: both are removed, the stored one whole.
    EXPECT_EQ(sanitize_error_message("got ' sk-9 ' then sk-9", {" sk-9 ", "sk-9"}), "got '[REDACTED]' then [REDACTED]");
    EXPECT_EQ(sanitize_error_message("got ' sk-9 ' then sk-9", {"sk-9", " sk-9 "}), "got '[REDACTED]' then [REDACTED]");
    EXPECT_EQ(sanitize_error_message("k", {"", ""}), "k");
    EXPECT_EQ(sanitize_error_message("a-k-b", {"k", "k"}), "a-[REDACTED]-b");
    // The replacement text is not searched again, whatever the secrets look like.
    EXPECT_EQ(sanitize_error_message("x RED y", {" RED ", "RED"}), "x[REDACTED]y");
    EXPECT_EQ(sanitize_error_message("abcd", {"bc", "cd"}), "a[REDACTED]d");  // earliest first, no overlap
}

TEST(RedactJsonSecret, StringsKeysAndNesting) {
    json value = json::parse(R"({
        "sk-1": {"inner": ["pre sk-1 post", 42, 1.5, true, null, ["sk-1"]]},
        "plain": "sk-1",
        "n": 7
    })");
    redact_json_secret(value, "sk-1");
    EXPECT_EQ(value, json::parse(R"({
        "[REDACTED]": {"inner": ["pre [REDACTED] post", 42, 1.5, true, null, ["[REDACTED]"]]},
        "plain": "[REDACTED]",
        "n": 7
    })"));
}

TEST(RedactJsonSecret, CollidingKeysKeepTheLaterEntry) {
    // "[REDACTED]" < "k" < "kk": both "k" and "[REDACTED]" end up under one key, and the
    // entry that came later in ascending order of the old keys wins.
    json value = json::parse(R"({"[REDACTED]": 1, "k": 2})");
    redact_json_secret(value, "k");
    EXPECT_EQ(value, json::parse(R"({"[REDACTED]": 2})"));
}

TEST(RedactJsonSecret, EmptySecretChangesNothing) {
    json value = json::parse(R"({"a": ["", "b"], "": 1})");
    const json before = value;
    redact_json_secret(value, "");
    EXPECT_EQ(value, before);
}

}  // namespace
}  // namespace zarvi
