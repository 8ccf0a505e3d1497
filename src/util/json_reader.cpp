/*
 * Parses JSON text while noting repeated object keys, and reads single values with type checks and
 * uniformly worded errors. parse_noting_duplicates follows the parser's events with a stack of
 * open containers, because the finished object keeps just one value per key and no longer shows a
 * repeat. parse_strict builds on it and refuses the first repeat. The readers return either the
 * value or a message put together by the wording helpers.
 */
#include "util/json_reader.hpp"

#include <limits>
#include <set>

namespace zarvi::json_reader {
namespace {

// One open container while parsing: objects remember their keys, arrays count elements.
struct Frame {
    bool is_object = false;
    // Each open object has its own set, so the same name in a nested or neighbouring object is not
    // a duplicate.
    std::set<std::string> keys;
    std::string current_key;
    // Counts the elements begun so far, so the current element's index is one less.
    std::size_t next_index = 0;
};

std::string strip_exception_prefix(std::string_view what) {
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
    if (!what.empty() && what.front() == '[') {
        // "[json.exception.parse_error.101] parse error" becomes "parse error"; the 2 skips the
        // bracket and the space. Text without such a prefix is returned whole.
        const auto end = what.find("] ");
        if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

std::string backticked(std::string_view s) {
    std::string out = "`";
    out += s;
    out += '`';
    return out;
}

}  // namespace

Read<ParsedJson> parse_noting_duplicates(std::string_view text) {
    ParsedJson parsed;
    std::vector<Frame> stack;

    // Builds the path of the innermost open container. For {"a":[{"b":1,"b":2}]} the second b is
    // met with three frames open: the outer object is at key a and the array has counted one
    // element, so the path is /a/0.
    auto pointer_to_top = [&stack] {
        Json::json_pointer p;
        // Every frame but the innermost names where its child sits.
        for (std::size_t i = 0; i + 1 < stack.size(); ++i) {
            const auto& f = stack[i];
            p /= f.is_object ? f.current_key : std::to_string(f.next_index - 1);
        }
        return p;
    };
    // Advances the index only when the parent is an array; a member of an object is placed by
    // current_key instead.
    auto note_element = [&stack] {
        if (!stack.empty() && !stack.back().is_object) ++stack.back().next_index;
    };

    auto callback = [&](int /*depth*/, Json::parse_event_t event, Json& value) {
        switch (event) {
            case Json::parse_event_t::object_start:
                // The parent has to count this container before the new frame is pushed, since
                // note_element looks at the top of the stack.
                note_element();
                stack.emplace_back().is_object = true;
                break;
            case Json::parse_event_t::array_start:
                note_element();
                stack.emplace_back();
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end:
                if (!stack.empty()) stack.pop_back();
                break;
            case Json::parse_event_t::key: {
                auto& top = stack.back();
                top.current_key = value.get<std::string>();
                // A repeat is recorded each time it occurs, so a key written three times gives two
                // entries.
                if (!top.keys.insert(top.current_key).second) {
                    parsed.duplicates.push_back({pointer_to_top(), top.current_key});
                }
                break;
            }
            case Json::parse_event_t::value:
                note_element();
                break;
        }
        // True keeps the value in the result, so parsing goes on past a duplicate and later ones
        // are noted too.
        return true;
    };

    try {
        parsed.value = Json::parse(text.begin(), text.end(), callback);
    } catch (const Json::exception& e) {
        return std::unexpected(strip_exception_prefix(e.what()));
    }
    return parsed;
}

// Duplicates are looked at only after the whole text has parsed, so a syntax error is reported
// ahead of a repeated key, even one that comes earlier in the text. Of several repeats, the first
// in the text is named.
Read<Json> parse_strict(std::string_view text) {
    auto parsed = parse_noting_duplicates(text);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    if (!parsed->duplicates.empty()) return std::unexpected(duplicate_field(parsed->duplicates.front().key));
    return std::move(parsed->value);
}

std::string describe_value(const Json& found) {
    switch (found.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "boolean " + backticked(found.get<bool>() ? "true" : "false");
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer " + backticked(found.dump());
        case Json::value_t::number_float:
            return "floating point " + backticked(found.dump());
        case Json::value_t::string:
            // By default dump throws on invalid UTF-8. The replace handler puts in a replacement
            // character, so building an error message does not itself fail on such text.
            return "string " + found.dump(-1, ' ', false, Json::error_handler_t::replace);
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        case Json::value_t::binary:
        case Json::value_t::discarded:
            break;
    }
    return "value";
}

std::string invalid_type(const Json& found, std::string_view expected) {
    return "invalid type: " + describe_value(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
    return "invalid value: " + describe_value(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t found, std::string_view expected) {
    return "invalid length " + std::to_string(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field " + backticked(name); }

std::string duplicate_field(std::string_view name) { return "duplicate field " + backticked(name); }

// The wording follows the number of choices: two give "expected `a` or `b`", three give "expected
// one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected) {
    std::string out = "unknown variant " + backticked(found) + ", ";
    if (expected.empty()) return out + "there are no variants";
    if (expected.size() == 1) return out + "expected " + backticked(expected[0]);
    if (expected.size() == 2) return out + "expected " + backticked(expected[0]) + " or " + backticked(expected[1]);
    out += "expected one of ";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        if (i > 0) out += ", ";
        out += backticked(expected[i]);
    }
    return out;
}

Read<std::string> read_text(const Json& value) {
    if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

Read<std::int64_t> read_integer(const Json& value) {
    // is_number_integer is also true for unsigned values, so those are left to the range check
    // below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // Compared as unsigned before the cast: 9223372036854775807 passes, while
        // 9223372036854775808 is refused as an invalid value, not an invalid type. A float such as
        // 1.0 is refused by type.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
        return std::unexpected(invalid_value(value, "i64"));
    }
    return std::unexpected(invalid_type(value, "i64"));
}

// Integers are accepted as well; those beyond 2^53 may lose precision in the conversion.
Read<double> read_number(const Json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    return value.get<double>();
}

Read<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

// Takes the pointer from find_member directly: an absent member and an explicit null both give an
// empty optional, while any other non-string is an error.
Read<std::optional<std::string>> read_optional_text(const Json* value) {
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    auto text = read_text(*value);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>{std::move(*text)};
}

// Null means either that the key is absent or that the value is not an object, so a caller that
// must tell these apart has to check the type first. The pointer refers into object and is valid
// only while that stays alive and unchanged.
const Json* find_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace zarvi::json_reader
