#pragma once

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/language/language_mode.hpp"

namespace zarvi {

// The argument of start_translation.
struct StartTranslationRequest {
    std::string text;  // as sent, not yet trimmed
    LanguageMode language;
    friend bool operator==(const StartTranslationRequest&, const StartTranslationRequest&) = default;
};

// Reads the record from a parsed JSON value (json_reader::parse_strict or the dispatcher's
// argument reading has already refused members given twice): an object {"text",
// "language": {"mode", ...}} or the positional array forms. Unknown members are ignored.
// The error is the reader's message, naming the field or value.
std::expected<StartTranslationRequest, std::string> start_translation_request_from_json(const nlohmann::json& value);

}  // namespace zarvi
