#pragma once

// Strict JSON parsing and small typed readers for command arguments and records.
//
// Readers take a JSON value and give the typed value or an error text naming the
// problem, in the style "invalid type: integer `5`, expected a string". Record readers
// compose them:
//
//     Read<ProviderModelsRequest> read_models_request(const Json& v) {
//         if (!v.is_object()) return std::unexpected(invalid_type(v, "struct ProviderModelsRequest"));
//         auto id = read_member(v, "id", read_text);
//         if (!id) return std::unexpected(id.error());
//         return ProviderModelsRequest{std::move(*id)};
//     }
//
// A parsed nlohmann value keeps only the last of two equal keys, so duplicates must be
// caught while parsing: values that reach a reader through `parse_strict` or through the
// command dispatcher's argument readers never hold a member given twice.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zarvi::json_reader {

using Json = nlohmann::json;

template <class T>
using Read = std::expected<T, std::string>;

// An object member given more than once: the outermost member it sits in (none when the
// repeat is among the outermost members themselves) and the repeated key.
struct DuplicateMember {
    std::optional<std::string> under;
    std::string key;
};

// A parsed text that notes repeated members instead of refusing them: the first repeat
// inside each outermost member, and each repeated outermost key once. Where a member is
// given twice, `value` holds the last one.
struct ParsedJson {
    Json value;
    std::vector<DuplicateMember> duplicates;
};

// A look at a JSON text before any parsing: its length in bytes and how deeply its arrays
// and objects nest (the outermost one is level 1; brackets inside strings do not count).
// One pass that stops at the first level too deep; it allocates nothing and checks no
// syntax. None when the text is within both bounds, else the bound it passes, to follow
// the text's name: "is 1048577 bytes, above the limit of 1048576 bytes (1 MiB)" or
// "nests deeper than the limit of 512 levels".
struct TextBounds {
    std::size_t max_bytes;
    std::size_t max_depth;
};
std::optional<std::string> bounds_problem(std::string_view text, const TextBounds& bounds);

// Fails only on a syntax error (or a text that is not UTF-8).
Read<ParsedJson> parse_noting_duplicates(std::string_view text);

// Fails on a syntax error and on any object member given twice, at any depth; parsing
// stops at the first repeat.
Read<Json> parse_strict(std::string_view text);

// Error texts.
std::string describe_value(const Json& found);  // "string \"x\"", "integer `5`", "map", ...
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
std::string invalid_length(std::size_t found, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected);

// Typed readers.
Read<std::string> read_text(const Json& value);
// A JSON integer inside the signed 64-bit range; 1.5, 1.0 and 1e3 are refused.
Read<std::int64_t> read_integer(const Json& value);
// Any JSON number, as a double.
Read<double> read_number(const Json& value);
// Only true and false.
Read<bool> read_bool(const Json& value);
// `value` null or missing (nullptr) is absent; otherwise a text.
Read<std::optional<std::string>> read_optional_text(const Json* value);

// The member `key` of an object; nullptr when it is missing or `object` is no object.
const Json* find_member(const Json& object, std::string_view key);

// Required member: missing gives "missing field `key`", otherwise the reader decides.
template <class Reader>
auto read_member(const Json& object, std::string_view key, Reader&& reader)
    -> std::invoke_result_t<Reader, const Json&> {
    const Json* member = find_member(object, key);
    if (member == nullptr) return std::unexpected(missing_field(key));
    return std::forward<Reader>(reader)(*member);
}

// Optional member: missing or null is absent, otherwise the reader decides.
template <class Reader>
auto read_optional_member(const Json& object, std::string_view key, Reader&& reader)
    -> Read<std::optional<typename std::invoke_result_t<Reader, const Json&>::value_type>> {
    using T = typename std::invoke_result_t<Reader, const Json&>::value_type;
    const Json* member = find_member(object, key);
    if (member == nullptr || member->is_null()) return std::optional<T>{};
    auto read = std::forward<Reader>(reader)(*member);
    if (!read) return std::unexpected(std::move(read.error()));
    return std::optional<T>{std::move(*read)};
}

}  // namespace zarvi::json_reader
