#pragma once

#include <expected>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace zarvi {

// Detect the source language; the target is the primary target unless the source shares
// its base language, then the secondary one.
struct AutoLanguage {
    std::string primary_target;
    std::string secondary_target;
    friend bool operator==(const AutoLanguage&, const AutoLanguage&) = default;
};

// Both languages as the user chose them.
struct SpecifiedLanguage {
    std::string source_lang;
    std::string target_lang;
    friend bool operator==(const SpecifiedLanguage&, const SpecifiedLanguage&) = default;
};

// Tagged by "mode": "auto" or "specified".
using LanguageMode = std::variant<AutoLanguage, SpecifiedLanguage>;

// Reads the mode from a parsed JSON value (duplicate members already refused): an object
// {"mode", ...} or the positional array form ["auto"|"specified", first, second]. Unknown
// members are ignored. The error is the reader's message, naming the field or value.
std::expected<LanguageMode, std::string> language_mode_from_json(const nlohmann::json& value);

}  // namespace zarvi
