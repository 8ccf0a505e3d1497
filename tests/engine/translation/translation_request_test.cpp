/*
 * Feeds JSON to start_translation_request_from_json and compares the outcome with a whole
 * StartTranslationRequest or with the exact error text. Accepted inputs are built with
 * json::parse, while refused ones first pass json_reader::parse_strict, so their refusal comes
 * from the conversion and not from the parser. The last test stops at the strict parse, which
 * turns the text down before any conversion. Error texts are compared in full, so a change of
 * wording fails here.
 */
#include <gtest/gtest.h>

#include "base/util/json_reader.hpp"
#include "engine/translation/translation_request.hpp"

namespace zarvi {
namespace {

using nlohmann::json;

TEST(StartTranslationRequestTest, BothForms) {
    // The blanks around "hi" come back unchanged: the conversion does not trim the text.
    EXPECT_EQ(start_translation_request_from_json(json::parse(
                  R"({"text":" hi ","language":{"mode":"auto","primary_target":"zh-CN","secondary_target":"en"}})")),
              (StartTranslationRequest{" hi ", AutoLanguage{"zh-CN", "en"}}));
    // Members are matched by name: target_lang stands first in the JSON, yet the result holds
    // source "ja" before target "zh-CN". The unknown members x and source are ignored.
    EXPECT_EQ(start_translation_request_from_json(json::parse(
                  R"({"language":{"target_lang":"zh-CN","source_lang":"ja","mode":"specified","x":1},"text":"t","source":"y"})")),
              (StartTranslationRequest{"t", SpecifiedLanguage{"ja", "zh-CN"}}));
    // In the array form the position decides: text, then language, whose own first element is the
    // mode. Empty text and equal source and target languages are accepted at this stage.
    EXPECT_EQ(start_translation_request_from_json(json::parse(R"(["", ["specified", "en", "en"]])")),
              (StartTranslationRequest{"", SpecifiedLanguage{"en", "en"}}));
    // The forms can be mixed, here an object outside and an array inside.
    EXPECT_EQ(start_translation_request_from_json(json::parse(R"({"text":"a","language":["auto","en","en"]})")),
              (StartTranslationRequest{"a", AutoLanguage{"en", "en"}}));
}

TEST(StartTranslationRequestTest, Refusals) {
    // With both members absent, `{}` reports text, which fixes the order of the checks. The
    // lengths in the language messages leave out the mode: ["auto","en"] has length 1 and
    // ["specified","en","de","fr"] has length 3.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {R"({})", "missing field `text`"},
        {R"({"text":"a"})", "missing field `language`"},
        {R"({"language":{"mode":"auto","primary_target":"a","secondary_target":"b"}})", "missing field `text`"},
        {R"({"text":"a","language":{"primary_target":"a","secondary_target":"b"}})", "missing field `mode`"},
        {R"({"text":"a","language":{"mode":"auto","secondary_target":"b"}})", "missing field `primary_target`"},
        {R"({"text":"a","language":{"mode":"auto","primary_target":"a"}})", "missing field `secondary_target`"},
        {R"({"text":"a","language":{"mode":"specified","target_lang":"b"}})", "missing field `source_lang`"},
        {R"({"text":"a","language":{"mode":"specified","source_lang":"b"}})", "missing field `target_lang`"},
        {R"({"text":"a","language":{"mode":"Auto","primary_target":"a","secondary_target":"b"}})",
         "unknown variant `Auto`, expected `auto` or `specified`"},
        {R"({"text":"a","language":{"mode":1}})", "invalid type: integer `1`, expected variant identifier"},
        {R"({"text":42,"language":{"mode":"auto","primary_target":"a","secondary_target":"b"}})",
         "invalid type: integer `42`, expected a string"},
        {R"({"text":"a","language":{"mode":"auto","primary_target":null,"secondary_target":"b"}})",
         "invalid type: null, expected a string"},
        {R"("text")", "invalid type: string \"text\", expected struct StartTranslationRequest"},
        {R"({"text":"a","language":"auto"})", "invalid type: string \"auto\", expected internally tagged enum LanguageMode"},
        {R"(["a"])", "invalid length 1, expected struct StartTranslationRequest with 2 elements"},
        {R"(["a",["auto","en"]])", "invalid length 1, expected struct variant LanguageMode::Auto with 2 elements"},
        {R"(["a",["specified","en","de","fr"]])",
         "invalid length 3, expected struct variant LanguageMode::Specified with 2 elements"},
        {R"(["a",[true,"en","de"]])", "invalid type: boolean `true`, expected variant identifier"},
    };
    for (const auto& [input, message] : cases) {
        SCOPED_TRACE(input);
        // value() needs a successful parse, so a new case here must be well-formed JSON with no
        // member given twice.
        const auto result = start_translation_request_from_json(json_reader::parse_strict(input).value());
        // An accepted input ends the whole test here, because error() may not be read from a
        // result that holds a value.
        ASSERT_FALSE(result.has_value()) << input;
        EXPECT_EQ(result.error(), message) << input;
    }
}

TEST(StartTranslationRequestTest, MembersGivenTwiceAreRefusedByTheStrictParse) {
    const auto parsed = json_reader::parse_strict(
        R"({"text":"a","language":{"mode":"auto","primary_target":"a","primary_target":"b","secondary_target":"c"}})");
    // The repeated member sits inside language, so the duplicate check reaches nested objects; the
    // message gives the member's name without its path.
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), "duplicate field `primary_target`");
}

}  // namespace
}  // namespace zarvi
