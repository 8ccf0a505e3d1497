/*
 * Checks the fixed system prompt, the user message built around a text, and the cleaning of a
 * model's reply. The cleaning cases run from a table of reply and expected text, and one oversized
 * reply is built in code. The functions under test take text and return text, so the tests need no
 * setup and no order.
 */
#include <gtest/gtest.h>

#include "base/config/prompts.hpp"

namespace zarvi::config {
namespace {

TEST(PromptTest, SystemPromptIsTheFixedText) {
    // The size counts bytes, so an edit to the prompt must change this number too, even when both
    // ends stay the same.
    EXPECT_EQ(TRANSLATION_SYSTEM_PROMPT.size(), 427u);
    EXPECT_TRUE(TRANSLATION_SYSTEM_PROMPT.starts_with("\nYou are a production translation engine.\n"));
    EXPECT_TRUE(TRANSLATION_SYSTEM_PROMPT.ends_with("5. Preserve original line breaks, punctuation, and formatting.\n"));
    EXPECT_NE(TRANSLATION_SYSTEM_PROMPT.find("{name}, {{name}}, %s, %d,"), std::string_view::npos);
    EXPECT_EQ(TRANSLATION_SYSTEM_PROMPT.find('\r'), std::string_view::npos);
}

TEST(PromptTest, UserMessage) {
    EXPECT_EQ(build_user_message("line one\nline two", "en", "zh-CN"),
              "Translate the text inside <text></text> from \"en\" to \"zh-CN\".\n"
              "Rules:\n"
              "- Output translated text only.\n"
              "- Do not add explanations or metadata.\n"
              "- Keep placeholders/tokens unchanged.\n"
              "\n"
              "<text>\n"
              "line one\n"
              "line two\n"
              "</text>");
}

TEST(CleanModelOutputTest, Table) {
    // One outer code fence goes, with its language label, and blanks are trimmed; an inner fence
    // stays. A JSON string is decoded. From an object, a known key with a string value is taken:
    // "text": 5 is passed over for "result", and "translation" wins over "translated_text"
    // although it stands later. Other JSON comes back as it was.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  Hallo \n", "Hallo"},
        {" \n\t ", ""},
        {"", ""},
        {"```json\n{\"translation\": \"Hallo\"}\n```", "Hallo"},
        {"```Hallo```", "Hallo"},
        {"``", "``"},
        {"```", ""},
        {"```\n```", ""},
        {"```text\n  two\nlines  \n```  ", "two\nlines"},
        {"```\nfirst\n```\nsecond\n```", "first\n```\nsecond"},
        {"\"  quoted \\\"x\\\" \\u00e9 \"", "quoted \"x\" é"},
        {R"({"text": 5, "result": " R "})", "R"},
        {R"({"translated_text":"a","translation":"b"})", "b"},
        {R"({"translatedText":"c"})", "c"},
        {R"({"output":"o","content":"c"})", "c"},
        {R"({"Translation":"no"})", R"({"Translation":"no"})"},
        {R"({"other":1})", R"({"other":1})"},
        {R"(["a","b"])", R"(["a","b"])"},
        {"42", "42"},
        {"null", "null"},
        {R"({"translation":"x"} and more)", R"({"translation":"x"} and more)"},
        {"`code` stays", "`code` stays"},
    };
    for (const auto& [reply, cleaned] : cases) EXPECT_EQ(clean_model_output(reply), cleaned) << reply;
}

TEST(CleanModelOutputTest, DeepNestingIsKeptAsText) {
    // 100,000 open brackets would exhaust the stack of a parser that recurses once per level. The
    // reply must come back unchanged.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(clean_model_output(deep), deep);
}

}  // namespace
}  // namespace zarvi::config
