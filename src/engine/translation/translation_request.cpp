/*
 * Turns an already parsed JSON value into a start request, taking either a two-element array or an
 * object. Each field goes through a reader of its own, and the first failure ends the read with
 * that reader's message, so a half-filled record never leaves here. The public function only
 * forwards to read_request.
 */
#include "engine/translation/translation_request.hpp"

#include <optional>

#include "base/util/json_reader.hpp"

namespace zarvi {
namespace {

namespace jr = json_reader;
using jr::Json;
using jr::Read;

Read<StartTranslationRequest> read_request(const Json& value) {
    // The positional form must hold exactly two elements, text first and language second: ["hi"]
    // is refused for its length of 1 before an element is read.
    if (value.is_array()) {
        if (value.size() != 2) {
            return std::unexpected(jr::invalid_length(value.size(), "struct StartTranslationRequest with 2 elements"));
        }
        auto text = jr::read_text(value[0]);
        if (!text) return std::unexpected(text.error());
        auto language = language_mode_from_json(value[1]);
        if (!language) return std::unexpected(language.error());
        return StartTranslationRequest{std::move(*text), std::move(*language)};
    }
    if (!value.is_object()) return std::unexpected(jr::invalid_type(value, "struct StartTranslationRequest"));
    // A member that is present but wrong is reported before one that is missing, and a
    // missing "text" before a missing "language".
    const Json* text_member = jr::find_member(value, "text");
    const Json* language_member = jr::find_member(value, "language");
    // An optional keeps a missing member apart from one that is present but empty; blank text is
    // refused later, by prepare_translation.
    std::optional<std::string> text;
    if (text_member) {
        auto read = jr::read_text(*text_member);
        if (!read) return std::unexpected(read.error());
        text = std::move(*read);
    }
    std::optional<LanguageMode> language;
    if (language_member) {
        auto read = language_mode_from_json(*language_member);
        if (!read) return std::unexpected(read.error());
        language = std::move(*read);
    }
    if (!text) return std::unexpected(jr::missing_field("text"));
    if (!language) return std::unexpected(jr::missing_field("language"));
    return StartTranslationRequest{std::move(*text), std::move(*language)};
}

}  // namespace

std::expected<StartTranslationRequest, std::string> start_translation_request_from_json(const nlohmann::json& value) {
    return read_request(value);
}

}  // namespace zarvi
