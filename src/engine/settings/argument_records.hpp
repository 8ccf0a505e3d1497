#pragma once

// The records the provider commands read from their "update" and "request" arguments.
//
// Readers take the JSON value under the argument key and give the record or the reader's
// error text ("missing field `secret_change`", "invalid type: string \"true\", expected a
// boolean", ...). Members given twice never reach them: the strict parse refuses those.
// Nothing is trimmed or cleaned here; the texts reach the saves exactly as sent.

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/util/json_reader.hpp"

namespace zarvi {

// What a save does to a profile's API key.
struct SecretChange {
    struct Unchanged {
        friend bool operator==(const Unchanged&, const Unchanged&) = default;
    };
    // The new key as sent; a blank one removes the key.
    struct Replace {
        std::string value;
        friend bool operator==(const Replace&, const Replace&) = default;
    };
    struct Clear {
        friend bool operator==(const Clear&, const Clear&) = default;
    };

    std::variant<Unchanged, Replace, Clear> action;

    static SecretChange unchanged() { return {Unchanged{}}; }
    static SecretChange replace(std::string value) { return {Replace{std::move(value)}}; }
    static SecretChange clear() { return {Clear{}}; }

    friend bool operator==(const SecretChange&, const SecretChange&) = default;
};

// The edit of one translation provider profile.
struct ProviderUpdate {
    std::string id;
    bool active = false;
    std::string model;
    std::optional<std::string> base_url;
    SecretChange secret_change;

    friend bool operator==(const ProviderUpdate&, const ProviderUpdate&) = default;
};

// The edit of one speech provider profile.
struct SpeechProviderUpdate {
    std::string id;
    bool active = false;
    std::string model;
    std::optional<std::string> base_url;
    std::string voice;
    std::string audio_format;
    SecretChange secret_change;

    friend bool operator==(const SpeechProviderUpdate&, const SpeechProviderUpdate&) = default;
};

struct ProviderTestRequest {
    std::string id;
    std::optional<std::string> model;

    friend bool operator==(const ProviderTestRequest&, const ProviderTestRequest&) = default;
};

struct ProviderModelsRequest {
    std::string id;

    friend bool operator==(const ProviderModelsRequest&, const ProviderModelsRequest&) = default;
};

// An object ({"action": "replace", "value": "..."} with the members in either order) or
// an array [action, value].
json_reader::Read<SecretChange> read_secret_change(const json_reader::Json& value);

// An object read by member name (others skipped; an optional member may be missing or
// null), or an array of every member in field order.
json_reader::Read<ProviderUpdate> read_provider_update(const json_reader::Json& value);
json_reader::Read<SpeechProviderUpdate> read_speech_provider_update(const json_reader::Json& value);
json_reader::Read<ProviderTestRequest> read_provider_test_request(const json_reader::Json& value);
json_reader::Read<ProviderModelsRequest> read_provider_models_request(const json_reader::Json& value);

// A JSON text parsed strictly (members given twice are refused) and read by `reader`.
template <class Reader>
auto read_json_text(std::string_view text, Reader&& reader) -> std::invoke_result_t<Reader, const json_reader::Json&> {
    auto parsed = json_reader::parse_strict(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    return std::forward<Reader>(reader)(*parsed);
}

}  // namespace zarvi
