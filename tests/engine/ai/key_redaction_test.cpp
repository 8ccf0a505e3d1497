/*
 * Checks that an API key is replaced by a marker in plain text, in provider error messages and in
 * the JSON of a connection test result. The key is searched for both as stored and trimmed, and an
 * empty key changes nothing.
 */
#include <gtest/gtest.h>

#include "engine/ai/key_redaction.hpp"

namespace zarvi::ai {
namespace {

TEST(KeyRedactionTest, StoredAndTrimmedFormsAreBothReplaced) {
    EXPECT_EQ(redact_key("echo ' sk-1 ' and sk-1.", " sk-1 "), "echo '[REDACTED]' and [REDACTED].");
    EXPECT_EQ(redact_key("sk-1sk-1", "sk-1"), "[REDACTED][REDACTED]");
    EXPECT_EQ(redact_key("nothing here", ""), "nothing here");
    EXPECT_EQ(redact_key("a   b", "   "), "a[REDACTED]b");  // a key of blanks is still a key
    // one pass: a replacement is never searched again
    EXPECT_EQ(redact_key("RED", " RED "), "[REDACTED]");
}

// Redaction makes the text 498 + 10 + 4 = 512 characters long, and the cut keeps 500, so two
// characters of the marker remain before the ellipsis. Cutting first could split a key and leave a
// piece that no longer matches.
TEST(KeyRedactionTest, ProviderErrorsAreCutAfterRedaction) {
    const std::string long_text = std::string(498, 'x') + "k1" + "tail";
    const auto shown = sanitize_provider_error(long_text, "  k1");
    EXPECT_EQ(shown, std::string(498, 'x') + "[R…");
    // The last character takes three bytes in UTF-8, giving 403 bytes, and the text is short
    // enough to stay whole.
    EXPECT_EQ(sanitize_provider_error(std::string(400, 'x') + "中", "").size(), 403u);
}

// Redaction reaches object keys and nested arrays, not only string values.
TEST(KeyRedactionTest, TestResults) {
    ProviderTestResult result;
    result.raw_response = nlohmann::json::parse(R"({"error":{"message":"bad key k1","k1":[1,"k1x"]}})");
    result.request_payload = nlohmann::json::parse(R"({"url":"http://h/?key=k1"})");
    result.error = "bad key k1";
    redact_key_in_test_result(result, "k1 ");
    EXPECT_EQ(*result.raw_response,
              nlohmann::json::parse(R"({"error":{"message":"bad key [REDACTED]","[REDACTED]":[1,"[REDACTED]x"]}})"));
    EXPECT_EQ(*result.request_payload, nlohmann::json::parse(R"({"url":"http://h/?key=[REDACTED]"})"));
    EXPECT_EQ(result.error, "bad key [REDACTED]");

    ProviderTestResult untouched;
    untouched.request_payload = nlohmann::json::parse(R"({"model":""})");
    redact_key_in_test_result(untouched, "");
    EXPECT_EQ(*untouched.request_payload, nlohmann::json::parse(R"({"model":""})"));
}

}  // namespace
}  // namespace zarvi::ai
