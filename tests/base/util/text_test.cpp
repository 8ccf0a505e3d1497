#include <string>

#include <gtest/gtest.h>

#include "base/util/text.hpp"

namespace zarvi::text {
namespace {

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(TextTrim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t\n\v\f\r abc \r\n", "abc"},
        {"a b", "a b"},
        {"\u3000中文\u3000", "中文"},                           // ideographic space
        {"\u00A0x\u00A0", "x"},                                 // no-break space
        {"\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205Fy", "y"},
        {" a\u3000b ", "a\u3000b"},                             // inner white space stays
        {"\u200Bz\u200B", "\u200Bz\u200B"},                     // zero width space is not White_Space
        {"\uFEFFz", "\uFEFFz"},                                 // nor is the byte order mark
        {"\u180Ez", "\u180Ez"},                                 // nor the Mongolian vowel separator
        {" \xff ", "\xff"},                                     // a malformed byte is kept
        {"\xe3\x80 ", "\xe3\x80"},                              // a cut sequence is no white space
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim(c.input), c.expected) << "input: " << c.input;
        EXPECT_EQ(is_blank(c.input), c.expected.empty()) << "input: " << c.input;
    }
}

TEST(TextCount, CountsScalarValuesNotBytes) {
    EXPECT_EQ(char_count(""), 0u);
    EXPECT_EQ(char_count("abc"), 3u);
    EXPECT_EQ(char_count("中文"), 2u);
    EXPECT_EQ(char_count("😀a"), 2u);
    EXPECT_EQ(char_count("\xff\xfe"), 2u);    // each malformed byte counts once
    EXPECT_EQ(char_count("\xe4\xb8"), 2u);    // a truncated sequence: two stray bytes
    EXPECT_EQ(char_count("\xed\xa0\x80"), 3u);  // an encoded surrogate is no scalar value
}

TEST(TextCut, CutsAtCharactersAndMarksTheCut) {
    struct Case {
        std::string input;
        std::size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"", 500, ""},
        {"abc", 3, "abc"},
        {"abcd", 3, "abc…"},
        {"中文字", 2, "中文…"},
        {"😀😀", 1, "😀…"},
        {repeat("a", 500), 500, repeat("a", 500)},
        {repeat("a", 501), 500, repeat("a", 500) + "…"},
        {repeat("汉", 600), 500, repeat("汉", 500) + "…"},  // 1,800 bytes, cut at 500 characters
        {repeat("汉", 400), 500, repeat("汉", 400)},        // 1,200 bytes, not cut
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cut_chars(c.input, c.max), c.expected) << "max " << c.max << " of " << c.input.size() << " bytes";
    }
}

TEST(TextReplace, ReplacesLeftToRightWithoutOverlap) {
    EXPECT_EQ(replace_all("aaaa", "aa", "b"), "bb");
    EXPECT_EQ(replace_all("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replace_all("xkeyykey", "key", "[R]"), "x[R]y[R]");
    EXPECT_EQ(replace_all("Key", "key", "[R]"), "Key");
    EXPECT_EQ(replace_all("abc", "", "[R]"), "abc");
}

}  // namespace
}  // namespace zarvi::text
