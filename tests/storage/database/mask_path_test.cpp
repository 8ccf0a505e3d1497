/*
 * Pins down how mask_path replaces a path inside a message: exact text, case-sensitive, from left
 * to right, with invalid UTF-8 compared through its replacement characters.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "storage/database/mask_path.hpp"

namespace zarvi {
namespace {

TEST(MaskPathTest, ReplacesExactOccurrencesOnly) {
    struct Case {
        const char* message;
        const char* path;
        const char* expected;
    };
    // A match need not end at a path separator, so /a/bb turns into [P]b.
    const Case cases[] = {
        {"open /a/b failed", "", "open /a/b failed"}, {"/a/b and /a/b again", "/a/b", "[P] and [P] again"},
        {"/A/B failed", "/a/b", "/A/B failed"},       {"/a/bb", "/a/b", "[P]b"},
        {"/a/b/a/b/a/b", "/a/b/a/b", "[P]/a/b"},  // left to right, no overlap
        {"nothing here", "/a/b", "nothing here"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mask_path(c.message, c.path, "[P]"), c.expected) << c.message << " / " << c.path;
    }
}

TEST(MaskPathTest, PathsThatAreNotUtf8AreMatchedAsTheirLossyText) {
    // The literal is split because a hex escape takes in every hex digit that follows, and the d
    // of "dir" would become part of it. The strings below are split for the same reason.
    const std::filesystem::path odd(
        "/tmp/\xFF"
        "dir");
    EXPECT_EQ(path_to_text_lossy(odd),
              "/tmp/\xEF\xBF\xBD"
              "dir");
    EXPECT_EQ(mask_path("at /tmp/\xEF\xBF\xBD"
                        "dir!",
                        odd, "[P]"),
              "at [P]!");
    // A truncated sequence becomes one replacement character.
    EXPECT_EQ(path_to_text_lossy("\xE4\xBD"), "\xEF\xBF\xBD");
    EXPECT_EQ(path_to_text_lossy("目录"), "目录");
}

}  // namespace
}  // namespace zarvi
