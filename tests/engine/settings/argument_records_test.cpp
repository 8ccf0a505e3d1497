/*
 * Checks the readers that turn JSON arguments into typed records, comparing each result with an
 * expected record or an exact error text. Each test is a table that expect_cases runs through
 * read_json_text with one reader. The tables pin rules that the records share: objects take their
 * fields in any order and skip unknown members, arrays give fields by position, and repeated
 * fields and wrong types are refused. Texts are kept as sent, with no trimming.
 */
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "engine/settings/argument_records.hpp"

namespace zarvi {
namespace {

// One JSON text and what reading it must give, either a record or an error.
template <class T>
struct Case {
    std::string json;
    json_reader::Read<T> expected;
};

// T cannot be deduced from the argument, so each call names its record type; the result then
// converts to that type's Read.
template <class T>
std::unexpected<std::string> refused(std::string text) {
    return std::unexpected(std::move(text));
}

// T comes from the table, while the reader is handed on to read_json_text as it is.
template <class T, class Reader>
void expect_cases(const std::vector<Case<T>>& cases, Reader reader) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto read = read_json_text(c.json, reader);
        if (c.expected) {
            // Stops before the dereference below, which needs a value. A failed ASSERT leaves this
            // function, so the remaining cases are skipped, while a failed EXPECT lets them run.
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, *c.expected);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), c.expected.error());
        }
    }
}

// A bare member without braces or comma. The texts joined in front of it end in ", " and a closing
// brace is added after it.
const std::string unchanged = R"("secret_change": {"action": "unchanged"})";

// The record most rows below expect; just the two fields that vary are parameters.
ProviderUpdate update(std::optional<std::string> base_url = std::nullopt,
                      SecretChange change = SecretChange::unchanged()) {
    return ProviderUpdate{"openai", true, "gpt-4o", std::move(base_url), std::move(change)};
}

TEST(ArgumentRecords, ProviderUpdate) {
    using U = ProviderUpdate;
    // A base_url that is absent or null gives nullopt, while " x " keeps its blanks. In an array
    // each field needs its place: with four elements the length is reported, not the object
    // standing where base_url belongs. When both id and model are missing, id is the one named.
    // Values are not converted, so the string "true" is no boolean and 7 is no id.
    const std::vector<Case<U>> cases{
        {R"({"id": "openai", "active": true, "model": "gpt-4o", )" + unchanged + "}", update()},
        {R"({"id": "openai", "active": true, "model": "gpt-4o", "base_url": null, )" + unchanged + "}", update()},
        {R"({"id": "openai", "active": true, "model": "gpt-4o", "base_url": " x ", )" + unchanged + "}",
         update(" x ")},
        // Other members are skipped, whatever they hold.
        {R"({"display_name": 5, "id": "openai", "active": true, "model": "gpt-4o", )" + unchanged + "}", update()},
        // Texts come through exactly as sent.
        {R"({"id": " openai ", "active": false, "model": "", )" + unchanged + "}",
         U{" openai ", false, "", std::nullopt, SecretChange::unchanged()}},
        // Field order as an array; optional members still have a place.
        {R"(["openai", true, "gpt-4o", null, {"action": "clear"}])", update(std::nullopt, SecretChange::clear())},
        {R"(["openai", true, "gpt-4o", {"action": "clear"}])", refused<U>("invalid length 4, expected struct "
                                                                             "ProviderUpdate with 5 elements")},
        {R"({"id": "openai", "active": true, "model": "gpt-4o"})", refused<U>("missing field `secret_change`")},
        {R"({"active": true, )" + unchanged + "}", refused<U>("missing field `id`")},
        {R"({"id": "openai", "active": "true", "model": "gpt-4o", )" + unchanged + "}",
         refused<U>(R"(invalid type: string "true", expected a boolean)")},
        {R"({"id": 7, "active": true, "model": "gpt-4o", )" + unchanged + "}",
         refused<U>("invalid type: integer `7`, expected a string")},
        {R"({"id": null, "active": true, "model": "gpt-4o", )" + unchanged + "}",
         refused<U>("invalid type: null, expected a string")},
        {R"({"id": "openai", "active": true, "model": "gpt-4o", "base_url": 1, )" + unchanged + "}",
         refused<U>("invalid type: integer `1`, expected a string")},
        {R"({"id": "openai", "active": true, "model": "gpt-4o", "secret_change": null})",
         refused<U>("invalid type: null, expected adjacently tagged enum SecretChange")},
        {R"({"id": "openai", "id": "claude", "active": true, "model": "gpt-4o", )" + unchanged + "}",
         refused<U>("duplicate field `id`")},
        {R"({"id": "openai", "active": true, "model": "gpt-4o",
             "secret_change": {"action": "replace", "value": "a", "value": "b"}})",
         refused<U>("duplicate field `value`")},
        {R"("openai")", refused<U>(R"(invalid type: string "openai", expected struct ProviderUpdate)")},
        {"null", refused<U>("invalid type: null, expected struct ProviderUpdate")},
        {"true", refused<U>("invalid type: boolean `true`, expected struct ProviderUpdate")},
    };
    expect_cases(cases, read_provider_update);
}

TEST(ArgumentRecords, SecretChange) {
    using S = SecretChange;
    // The action decides what value may be. For unchanged and clear it may be absent or null, but
    // false or a text is refused; for replace it must be a string, and an empty one is still a
    // replacement, not a clear. Value may come before action, so the reader cannot depend on their
    // order. The array form needs both places: ["clear", null] is read, ["clear"] is not. Action
    // names must match in case.
    const std::vector<Case<S>> cases{
        {R"({"action": "unchanged"})", S::unchanged()},
        {R"({"action": "unchanged", "value": null})", S::unchanged()},
        {R"({"action": "clear", "value": null})", S::clear()},
        {R"({"action": "replace", "value": " sk-1 "})", S::replace(" sk-1 ")},
        {R"({"value": "sk-2", "action": "replace", "other": [1]})", S::replace("sk-2")},
        {R"({"action": "replace", "value": ""})", S::replace("")},
        {R"(["replace", "sk-3"])", S::replace("sk-3")},
        {R"(["clear", null])", S::clear()},
        {R"(["clear"])", refused<S>("invalid length 1, expected adjacently tagged enum SecretChange")},
        {R"({"action": "replace"})", refused<S>("missing field `value`")},
        {R"({"action": "replace", "value": null})", refused<S>("invalid type: null, expected a string")},
        {R"({"action": "replace", "value": 5})", refused<S>("invalid type: integer `5`, expected a string")},
        {R"({"action": "clear", "value": "sk"})",
         refused<S>(R"(invalid type: string "sk", expected unit variant SecretChange::Clear)")},
        {R"({"action": "unchanged", "value": false})",
         refused<S>("invalid type: boolean `false`, expected unit variant SecretChange::Unchanged")},
        {R"({"action": "Replace", "value": "sk"})",
         refused<S>("unknown variant `Replace`, expected one of `unchanged`, `replace`, `clear`")},
        {R"({"action": 1})", refused<S>("invalid type: integer `1`, expected variant identifier")},
        {R"({"action": null})", refused<S>("invalid type: null, expected variant identifier")},
        {R"({"action": ["clear"]})", refused<S>("invalid type: sequence, expected variant identifier")},
        {R"({"value": "sk"})", refused<S>("missing field `action`")},
        {R"({"action": "clear", "action": "clear"})", refused<S>("duplicate field `action`")},
        {R"("clear")", refused<S>(R"(invalid type: string "clear", expected adjacently tagged enum SecretChange)")},
        {"3", refused<S>("invalid type: integer `3`, expected adjacently tagged enum SecretChange")},
    };
    expect_cases(cases, read_secret_change);
}

TEST(ArgumentRecords, SpeechProviderUpdate) {
    using U = SpeechProviderUpdate;
    // Also a fragment without braces, ending in a comma, so each row adds the opening brace and
    // the remaining members.
    const std::string base = R"("id": "xiaomi", "active": false, "model": "mimo-v2-tts", )";
    // The array order is id, active, model, base_url, voice, audio_format, secret_change, and the
    // last may itself be an array. Only base_url may be missing or null. The voice and
    // audio_format fields must be strings, though an empty one is accepted and " WAV " is kept
    // with its blanks and capitals.
    const std::vector<Case<U>> cases{
        {"{" + base + R"("voice": "v", "audio_format": "", )" + unchanged + "}",
         U{"xiaomi", false, "mimo-v2-tts", std::nullopt, "v", "", SecretChange::unchanged()}},
        {"{" + base + R"("base_url": "http://localhost:9", "voice": " v ", "audio_format": " WAV ",
                         "secret_change": {"action": "replace", "value": "k"}})",
         U{"xiaomi", false, "mimo-v2-tts", "http://localhost:9", " v ", " WAV ", SecretChange::replace("k")}},
        {R"(["xiaomi", true, "m", null, "v", "mp3", ["clear", null]])",
         U{"xiaomi", true, "m", std::nullopt, "v", "mp3", SecretChange::clear()}},
        {"{" + base + R"("audio_format": "wav", )" + unchanged + "}", refused<U>("missing field `voice`")},
        {"{" + base + R"("voice": "v", )" + unchanged + "}", refused<U>("missing field `audio_format`")},
        {"{" + base + R"("voice": "v", "audio_format": null, )" + unchanged + "}",
         refused<U>("invalid type: null, expected a string")},
        {"[]", refused<U>("invalid length 0, expected struct SpeechProviderUpdate with 7 elements")},
        {"1.5", refused<U>("invalid type: floating point `1.5`, expected struct SpeechProviderUpdate")},
    };
    expect_cases(cases, read_speech_provider_update);
}

TEST(ArgumentRecords, TestAndModelsRequests) {
    using T = ProviderTestRequest;
    // The vector type is spelled out because T cannot be deduced from a bare brace list. An absent
    // model and a null one both give nullopt, but a number is refused.
    expect_cases(std::vector<Case<T>>{
                     {R"({"id": "openai"})", T{"openai", std::nullopt}},
                     {R"({"id": "openai", "model": null})", T{"openai", std::nullopt}},
                     {R"({"id": "openai", "model": " m "})", T{"openai", " m "}},
                     {R"(["openai", null])", T{"openai", std::nullopt}},
                     {R"({"model": "m"})", refused<T>("missing field `id`")},
                     {R"({"id": "a", "model": 1})", refused<T>("invalid type: integer `1`, expected a string")},
                     {R"({"id": "a", "id": "b"})", refused<T>("duplicate field `id`")},
                     {"[]", refused<T>("invalid length 0, expected struct ProviderTestRequest with 2 elements")},
                     {R"("a")", refused<T>(R"(invalid type: string "a", expected struct ProviderTestRequest)")},
                 },
                 read_provider_test_request);

    using M = ProviderModelsRequest;
    // This record has only an id, so a model of 3 is skipped as an unknown member, whereas
    // ProviderTestRequest refuses a numeric model. The array form has a single element for the
    // same reason.
    expect_cases(std::vector<Case<M>>{
                     {R"({"id": "ollama", "model": 3})", M{"ollama"}},
                     {R"(["ollama"])", M{"ollama"}},
                     {"{}", refused<M>("missing field `id`")},
                     {R"({"id": false})", refused<M>("invalid type: boolean `false`, expected a string")},
                     {"null", refused<M>("invalid type: null, expected struct ProviderModelsRequest")},
                 },
                 read_provider_models_request);
}

}  // namespace
}  // namespace zarvi
