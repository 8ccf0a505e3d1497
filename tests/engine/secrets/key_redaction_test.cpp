/*
 * Checks the removal of API keys from text: redact_key for one stored key, redact_keys for several
 * at once, and sanitize_provider_error, which also shortens the result. A key is looked for both
 * as stored and trimmed.
 */
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "engine/secrets/key_redaction.hpp"

namespace zarvi {
namespace {

TEST(KeyRedactionTest, StoredAndSentFormsAreBothReplaced) {
    // The stored form has to win where both match; replacing the trimmed form first would leave
    // the blanks around the marker.
    EXPECT_EQ(redact_key("echo ' sk-1 ' and sk-1.", " sk-1 "), "echo '[REDACTED]' and [REDACTED].");
    EXPECT_EQ(redact_key("sk-1sk-1", "sk-1"), "[REDACTED][REDACTED]");
    EXPECT_EQ(redact_key("nothing here", ""), "nothing here");
    EXPECT_EQ(redact_key("a   b", "   "), "a[REDACTED]b");  // a key of blanks is still a key
    // one pass: a replacement is never searched again
    EXPECT_EQ(redact_key("RED", " RED "), "[REDACTED]");
}

TEST(KeyRedactionTest, EveryKeyInPlayButTheBlankOnes) {
    struct Case {
        const char* text;
        std::initializer_list<std::string_view> keys;
        const char* redacted;
    };
    const Case cases[] = {
        {"write ' k1 ' failed: k1", {" k1 "}, "write '[REDACTED]' failed: [REDACTED]"},
        {"old k1, new k2", {"k2", "k1"}, "old [REDACTED], new [REDACTED]"},
        {"a   b", {"   ", ""}, "a   b"},  // a blank key would erase every blank
        {"no key", {}, "no key"},
    };
    for (const auto& c : cases) EXPECT_EQ(redact_keys(c.text, c.keys), c.redacted) << c.text;
}

TEST(KeyRedactionTest, ProviderErrorsAreCutAfterRedaction) {
    // Redaction gives 498 + 10 + 4 = 512 characters. The cut keeps 500, which leaves "[R" of the
    // marker, and adds the ellipsis.
    const std::string long_text = std::string(498, 'x') + "k1" + "tail";
    const auto shown = sanitize_provider_error(long_text, ApiKey("  k1"));
    EXPECT_EQ(shown, std::string(498, 'x') + "[R…");
    // The last character takes three bytes in UTF-8, so 403 bytes means the text came back whole.
    EXPECT_EQ(sanitize_provider_error(std::string(400, 'x') + "中", ApiKey()).size(), 403u);
}

}  // namespace
}  // namespace zarvi
