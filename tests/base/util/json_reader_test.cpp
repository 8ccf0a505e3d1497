/*
 * Fixes how JSON text is checked, parsed and read into typed values, down to the wording of the
 * errors. Strict parsing refuses a text at its first repeated member, while the noting variant
 * keeps the last value and records the repeats. The bounds check works on the raw text and counts
 * bytes and open brackets. The readers take parsed values and give either a typed result or a text
 * saying what was found and what was expected. Many of these texts are compared whole, so a
 * changed word fails a test.
 */
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "base/util/json_reader.hpp"

namespace zarvi::json_reader {
namespace {

TEST(JsonStrictParse, RefusesAMemberGivenTwiceAtAnyDepth) {
    struct Case {
        const char* text;
        // The member name the error has to give, which is the repeated one and not the path to it.
        const char* key;
    };
    const Case cases[] = {
        {R"({"a":1,"a":2})", "a"},
        {R"({"a":{"b":1,"c":2,"b":3}})", "b"},
        {R"({"a":[1,{"x":true,"x":false}]})", "x"},
        {R"([{"k":1},{"k":2,"k":3}])", "k"},
        {R"({"a":{"a":1},"b":{"a":2},"a":3})", "a"},  // same key in sibling objects is fine, the top repeat is not
    };
    for (const auto& c : cases) {
        auto parsed = parse_strict(c.text);
        // Stops the test on a successful parse, because the next line reads the error that only a
        // failed one has.
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error(), duplicate_field(c.key)) << c.text;
    }
}

TEST(JsonStrictParse, AcceptsTheSameKeyInDifferentObjects) {
    auto parsed = parse_strict(R"({"a":{"id":1},"b":[{"id":2},{"id":3}],"id":4})");
    ASSERT_TRUE(parsed) << parsed.error();
    // The four ids have different values, so a lookup that reached the wrong object would show.
    EXPECT_EQ((*parsed)["b"][1]["id"], 3);
}

TEST(JsonStrictParse, ReportsWhereEachDuplicateSits) {
    // Under u both v and w repeat, and only v is noted. The three p give one entry. In q the inner
    // a belongs to another object, so the repeat is the second a directly in q.
    auto parsed = parse_noting_duplicates(
        R"({"u":{"s":[0,{"v":1,"v":2,"w":1,"w":2}]},"p":true,"p":false,"p":null,"q":{"a":{"a":1},"a":2}})");
    ASSERT_TRUE(parsed) << parsed.error();
    // The first repeat under each outermost member, and a repeated outermost key once.
    ASSERT_EQ(parsed->duplicates.size(), 3u);
    // Names the outermost member and not the direct parent: the repeated v sits in u, s, first
    // element.
    EXPECT_EQ(parsed->duplicates[0].under, "u");
    EXPECT_EQ(parsed->duplicates[0].key, "v");
    // Empty because p repeats in the outermost object itself, with no member above it.
    EXPECT_EQ(parsed->duplicates[1].under, std::nullopt);
    EXPECT_EQ(parsed->duplicates[1].key, "p");
    EXPECT_EQ(parsed->duplicates[2].under, "q");
    EXPECT_EQ(parsed->duplicates[2].key, "a");
    EXPECT_EQ(parsed->value["p"], nullptr);  // the last one is kept
}

TEST(JsonStrictParse, StopsAtTheFirstRepeatAndNamesIt) {
    // Everything after the first repeat is left unread: a syntax error there goes unseen.
    auto parsed = parse_strict(R"({"a":{"k":1,"k":2,"j":1,"j":2},"b":[1,)");
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), "duplicate field `k`");

    // Many repeats deep inside nesting: refused at the first, whatever follows.
    std::string deep;
    // Each round opens an object and an array, so the repeated r lies below 4000 open brackets.
    // The closing loop mirrors this one, which leaves the repeat as the only thing wrong with the
    // text.
    for (int i = 0; i < 2000; ++i) deep += R"({"x":[)";
    deep += R"({"r":0,"r":1})";
    for (int i = 0; i < 2000; ++i) deep += "]}";
    auto nested = parse_strict(deep);
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error(), "duplicate field `r`");
}

TEST(JsonStrictParse, SyntaxErrorsAreTexts) {
    // In order: no text, an unclosed object, a member without a value, a trailing comma, text
    // after the value, and a byte that is not valid UTF-8.
    for (const char* text : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1}x", "\"\xff\""}) {
        auto parsed = parse_strict(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_FALSE(parsed.error().empty());
        // The error has to open with its message and not with a tag in square brackets.
        EXPECT_NE(parsed.error().front(), '[') << parsed.error();
    }
}

TEST(JsonTextBounds, CountOnlyTheBracketsOutsideStrings) {
    // With a depth of 3, an object holding an array holding an object just fits; one more array
    // inside makes 4 and is refused.
    const TextBounds bounds{.max_bytes = 64, .max_depth = 3};
    // An empty result means that the text is within bounds, so here, unlike with the parsers,
    // having a value means trouble.
    const std::optional<std::string> fine;
    const std::string too_deep = "nests deeper than the limit of 3 levels";
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {R"({"a":[{}]})", fine},
        {R"({"a":[{"b":[]}]})", too_deep},
        {R"([[[]],[[]],[[]]])", fine},  // depth returns after each closing bracket
        {R"({"a":"[[[[{{{{"})", fine},
        {R"({"a":"\"[[[[","b":[[]]})", fine},  // an escaped quote does not end the string
        {R"({"a":"\\","b":[[[]]]})", too_deep},  // an escaped backslash does
        {R"(]]]]{"a":[{}]})", fine},  // stray closers are the parser's to refuse
        {"[[[[", too_deep},
        {std::string(64, ' '), fine},
        {std::string(65, ' '), "is 65 bytes, above the limit of 64 bytes"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(bounds_problem(text, bounds), expected) << text;
    }
    // The limit is 3 * 1048576 = 3145728 bytes and the text is one byte longer. A limit of this
    // size is repeated in MiB, while the 64 bytes above are not. Blanks open no brackets, so the
    // depth of 1 plays no part.
    EXPECT_EQ(bounds_problem(std::string(3 * 1024 * 1024 + 1, ' '), {.max_bytes = 3 * 1024 * 1024, .max_depth = 1}),
              "is 3145729 bytes, above the limit of 3145728 bytes (3 MiB)");
}

TEST(JsonReaders, Integer) {
    struct Case {
        const char* text;
        bool ok;
        // Compared only when ok is true; the refused rows carry a 0 that means nothing.
        std::int64_t value;
    };
    // The accepted range ends exactly at the limits of a signed 64-bit integer, and one step
    // beyond either is refused. The written form counts too: 1.0 and 1e3 are whole numbers but are
    // refused as floating point.
    const Case cases[] = {
        {"0", true, 0},
        {"-0", true, 0},
        {"42", true, 42},
        {"-17", true, -17},
        {"9223372036854775807", true, std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", true, std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", false, 0},
        {"18446744073709551615", false, 0},
        {"-9223372036854775809", false, 0},
        {"1.5", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"\"1\"", false, 0},
        {"true", false, 0},
        {"null", false, 0},
    };
    for (const auto& c : cases) {
        auto read = read_integer(Json::parse(c.text));
        EXPECT_EQ(read.has_value(), c.ok) << c.text;
        // The check above does not stop the test, so a row that wrongly fails to read must not
        // have its value taken here.
        if (c.ok && read) {
            EXPECT_EQ(*read, c.value) << c.text;
        }
    }
    // A wrong kind of number is an invalid type, while an integer out of range, as on the next
    // line, is an invalid value.
    EXPECT_EQ(read_integer(Json::parse("1.5")).error(), "invalid type: floating point `1.5`, expected i64");
    EXPECT_EQ(read_integer(Json::parse("9223372036854775808")).error(),
              "invalid value: integer `9223372036854775808`, expected i64");
}

TEST(JsonReaders, NumberTextBool) {
    EXPECT_EQ(read_number(Json::parse("1.5")).value(), 1.5);
    // An integer is accepted where a number is wanted and comes back as a double; the integer
    // reader does not accept the reverse.
    EXPECT_EQ(read_number(Json::parse("-3")).value(), -3.0);
    EXPECT_EQ(read_number(Json::parse("1e3")).value(), 1000.0);
    EXPECT_EQ(read_number(Json::parse("\"1\"")).error(), "invalid type: string \"1\", expected f64");

    EXPECT_EQ(read_text(Json::parse("\"\"")).value(), "");
    // Scalars are quoted with their value so the reader sees what was there; null, sequences and
    // maps are named by kind only.
    EXPECT_EQ(read_text(Json::parse("42")).error(), "invalid type: integer `42`, expected a string");
    EXPECT_EQ(read_text(Json::parse("null")).error(), "invalid type: null, expected a string");
    EXPECT_EQ(read_text(Json::parse("[]")).error(), "invalid type: sequence, expected a string");
    EXPECT_EQ(read_text(Json::parse("{}")).error(), "invalid type: map, expected a string");

    EXPECT_EQ(read_bool(Json::parse("true")).value(), true);
    EXPECT_EQ(read_bool(Json::parse("false")).value(), false);
    EXPECT_EQ(read_bool(Json::parse("\"true\"")).error(), "invalid type: string \"true\", expected a boolean");
    // No conversion takes place: neither 1 nor the text "true" passes for a boolean.
    EXPECT_FALSE(read_bool(Json::parse("1")));
    EXPECT_FALSE(read_bool(Json::parse("null")));
}

TEST(JsonReaders, OptionalTextAndMembers) {
    // Holds a text, a null and an integer, so each member can also serve as the wrong type for
    // another reader.
    const auto object = Json::parse(R"({"a":"x","n":null,"i":5})");
    EXPECT_EQ(read_optional_text(find_member(object, "a")).value(), "x");
    EXPECT_EQ(read_optional_text(find_member(object, "n")).value(), std::nullopt);
    // A missing member and a null one both read as empty, but a value of the wrong type is still
    // an error, as the next line shows.
    EXPECT_EQ(read_optional_text(find_member(object, "missing")).value(), std::nullopt);
    EXPECT_FALSE(read_optional_text(find_member(object, "i")));

    EXPECT_EQ(read_member(object, "a", read_text).value(), "x");
    // A required member that is absent is reported by its name, before any question of its type.
    EXPECT_EQ(read_member(object, "missing", read_text).error(), "missing field `missing`");
    EXPECT_EQ(read_member(object, "i", read_integer).value(), 5);
    EXPECT_EQ(read_optional_member(object, "i", read_integer).value(), 5);
    EXPECT_EQ(read_optional_member(object, "n", read_integer).value(), std::nullopt);
    EXPECT_EQ(read_optional_member(object, "missing", read_integer).value(), std::nullopt);
    EXPECT_FALSE(read_optional_member(object, "a", read_integer));
    // Looking for a member in something that is not an object gives a null pointer and no failure.
    EXPECT_EQ(find_member(Json::parse("[1]"), "a"), nullptr);
}

TEST(JsonReaders, ErrorTexts) {
    constexpr std::array<std::string_view, 2> two{"auto", "specified"};
    constexpr std::array<std::string_view, 3> three{"unchanged", "replace", "clear"};
    // Two names are joined with "or", while three are listed after "one of". The refused name is
    // quoted with its own capitals, so a difference in case alone can be seen.
    EXPECT_EQ(unknown_variant("Auto", two), "unknown variant `Auto`, expected `auto` or `specified`");
    EXPECT_EQ(unknown_variant("Replace", three),
              "unknown variant `Replace`, expected one of `unchanged`, `replace`, `clear`");
    // The words after "expected" are the caller's own and are inserted unchanged.
    EXPECT_EQ(invalid_length(3, "struct X with 2 elements"), "invalid length 3, expected struct X with 2 elements");
    EXPECT_EQ(duplicate_field("id"), "duplicate field `id`");
    EXPECT_EQ(invalid_type(Json(true), "struct X"), "invalid type: boolean `true`, expected struct X");
}

}  // namespace
}  // namespace zarvi::json_reader
