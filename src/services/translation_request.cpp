/*
 * Reads a translation request, or its language mode alone, from JSON and reports the first problem
 * as text. The public overloads for nlohmann::json and ordered_json share the templates here, so
 * both accept the same shapes. read_request hands the language part to read_language, which
 * settles the mode first, since that decides which two strings are needed and which struct
 * make_mode builds. Structs may come as objects or as arrays of fixed length. Only shape and type
 * are checked, so empty strings pass.
 */
#include "services/translation_request.hpp"

#include <optional>

namespace zarvi {
namespace {

// What a JSON value is, in the reader's words.
template <class Json>
std::string unexpected_value(const Json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return std::string("boolean `") + (value.template get<bool>() ? "true" : "false") + "`";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
            // dump() writes the number as JSON, so 5 read as a string fails with "invalid type:
            // integer `5`, expected a string".
            return "integer `" + value.dump() + "`";
        case nlohmann::json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case nlohmann::json::value_t::string:
            // dump() supplies the quotes and escapes special characters.
            return "string " + value.dump();
        case nlohmann::json::value_t::array:
            return "sequence";
        case nlohmann::json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

template <class Json>
std::string invalid_type(const Json& value, std::string_view expected) {
    return "invalid type: " + unexpected_value(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

template <class Json>
std::expected<std::string, std::string> read_string(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.template get<std::string>();
}

enum class Mode { automatic, specified };

template <class Json>
std::expected<Mode, std::string> read_mode(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "variant identifier"));
    // Borrowed from the value without a copy; the type check above must come first, because
    // get_ref throws on a value that is not a string.
    const auto& text = value.template get_ref<const std::string&>();
    if (text == "auto") return Mode::automatic;
    if (text == "specified") return Mode::specified;
    return std::unexpected("unknown variant `" + text + "`, expected `auto` or `specified`");
}

// The two strings are positional: primary and secondary target for automatic, source and target
// language for specified. Callers must keep that order, as the compiler cannot tell the strings
// apart.
LanguageMode make_mode(Mode mode, std::string first, std::string second) {
    if (mode == Mode::automatic) return AutoLanguage{std::move(first), std::move(second)};
    return SpecifiedLanguage{std::move(first), std::move(second)};
}

template <class Json>
std::expected<LanguageMode, std::string> read_language(const Json& value) {
    // The array form is the mode followed by its two strings: ["auto", "zh", "en"] gives zh as
    // primary and en as secondary target.
    if (value.is_array()) {
        if (value.empty()) return std::unexpected(std::string("invalid length 0, expected variant identifier"));
        // Read before the length check because the length message names the variant. An unknown
        // mode is therefore reported ahead of a wrong length.
        auto mode = read_mode(value[0]);
        if (!mode) return std::unexpected(mode.error());
        const char* variant = *mode == Mode::automatic ? "Auto" : "Specified";
        if (value.size() != 3) {
            // The tag is not counted: ["auto", "en"] has size 2 and reports "invalid length 1".
            return std::unexpected("invalid length " + std::to_string(value.size() - 1) +
                                   ", expected struct variant LanguageMode::" + variant + " with 2 elements");
        }
        auto first = read_string(value[1]);
        if (!first) return std::unexpected(first.error());
        auto second = read_string(value[2]);
        if (!second) return std::unexpected(second.error());
        return make_mode(*mode, std::move(*first), std::move(*second));
    }
    if (!value.is_object()) return std::unexpected(invalid_type(value, "internally tagged enum LanguageMode"));

    // Looked up rather than met in the loop, so "mode" may stand anywhere in the object.
    const auto tag = value.find("mode");
    if (tag == value.end()) return std::unexpected(missing_field("mode"));
    auto mode = read_mode(*tag);
    if (!mode) return std::unexpected(mode.error());
    const char* first_name = *mode == Mode::automatic ? "primary_target" : "source_lang";
    const char* second_name = *mode == Mode::automatic ? "secondary_target" : "target_lang";
    std::optional<std::string> first;
    std::optional<std::string> second;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Other members are skipped unread. With mode "auto", a "source_lang" of any type does no
        // harm, not even a number.
        if (it.key() != first_name && it.key() != second_name) continue;
        auto text = read_string(it.value());
        // A field that is present but null fails here as a wrong type, not later as a missing
        // field.
        if (!text) return std::unexpected(text.error());
        (it.key() == first_name ? first : second) = std::move(*text);
    }
    // Optionals tell an absent field from an empty string, which is accepted.
    if (!first) return std::unexpected(missing_field(first_name));
    if (!second) return std::unexpected(missing_field(second_name));
    return make_mode(*mode, std::move(*first), std::move(*second));
}

template <class Json>
std::expected<StartTranslationRequest, std::string> read_request(const Json& value) {
    if (value.is_array()) {
        // The array form is exactly [text, language]; the length is checked before either element
        // is read.
        if (value.size() != 2) {
            return std::unexpected("invalid length " + std::to_string(value.size()) +
                                   ", expected struct StartTranslationRequest with 2 elements");
        }
        auto text = read_string(value[0]);
        if (!text) return std::unexpected(text.error());
        auto language = read_language(value[1]);
        if (!language) return std::unexpected(language.error());
        return StartTranslationRequest{std::move(*text), std::move(*language)};
    }
    if (!value.is_object()) return std::unexpected(invalid_type(value, "struct StartTranslationRequest"));
    std::optional<std::string> text;
    std::optional<LanguageMode> language;
    // Members are read in their order; a bad one fails at once, missing ones afterwards.
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == "text") {
            auto read = read_string(it.value());
            if (!read) return std::unexpected(read.error());
            text = std::move(*read);
        } else if (it.key() == "language") {
            auto read = read_language(it.value());
            if (!read) return std::unexpected(read.error());
            language = std::move(*read);
        }
    }
    // If both are absent, "text" is the one reported. Unknown members have been ignored by then.
    if (!text) return std::unexpected(missing_field("text"));
    if (!language) return std::unexpected(missing_field("language"));
    return StartTranslationRequest{std::move(*text), std::move(*language)};
}

}  // namespace

// nlohmann::json iterates its members sorted by name, so when both are bad the error for
// "language" comes before the one for "text".
std::expected<StartTranslationRequest, std::string> start_translation_request_from_json(const nlohmann::json& value) {
    return read_request(value);
}

// ordered_json keeps insertion order, so here the bad member that stands first in the document is
// the one reported.
std::expected<StartTranslationRequest, std::string> start_translation_request_from_json(
    const nlohmann::ordered_json& value) {
    return read_request(value);
}

std::expected<LanguageMode, std::string> language_mode_from_json(const nlohmann::json& value) {
    return read_language(value);
}

// Within the language object, member order likewise decides which of two bad strings is reported.
std::expected<LanguageMode, std::string> language_mode_from_json(const nlohmann::ordered_json& value) {
    return read_language(value);
}

}  // namespace zarvi
