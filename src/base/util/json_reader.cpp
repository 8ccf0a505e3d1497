/*
 * Parses JSON text while watching for repeated object members, and turns parsed values into typed
 * results or error texts. Both parse functions feed the text through the same event-driven builder
 * and differ in what they do on a repeat: one notes it and reads on, the other throws to end the
 * parse. Syntax errors and mismatched types come back as the error side of Read. The parse
 * functions do not apply the size and depth limits themselves, so a caller that wants them runs
 * bounds_problem first.
 */
#include "base/util/json_reader.hpp"

#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

namespace zarvi::json_reader {
namespace {

// Thrown from the parse to stop at the first repeated member.
struct RepeatedMember {
    // An owned copy, because the builder and the map holding the original key are destroyed while
    // the exception unwinds.
    std::string key;
};

std::string strip_exception_prefix(std::string_view what) {
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
    if (!what.empty() && what.front() == '[') {
        const auto end = what.find("] ");
        // A message without the bracketed prefix is returned whole.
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

// Builds the value from the parser's events, as nlohmann's own DOM builder does, and sees
// a repeated member where it inserts it: the object's own map answers whether the key is
// there already, so no key is copied or kept twice. `on_repeat` is told of each repeat
// with the outermost member it sits in (none for a repeat among the outermost members
// themselves, or inside an outermost array); a repeated member's later value replaces
// the earlier one. Work and memory stay linear in the text.
template <class OnRepeat>
class StrictBuilder {
public:
    explicit StrictBuilder(OnRepeat& on_repeat) : on_repeat_(on_repeat) {}

    bool null() { return put(nullptr); }
    bool boolean(bool v) { return put(v); }
    bool number_integer(Json::number_integer_t v) { return put(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& /*text*/) { return put(v); }
    bool string(Json::string_t& v) { return put(std::move(v)); }
    // JSON text has no binary values, but the parser's handler interface requires this function.
    bool binary(Json::binary_t& v) { return put(Json::binary(v)); }
    bool start_object(std::size_t /*size*/) {
        // The stack holds a pointer to the container where it was stored, so later members and
        // elements go straight into the tree and closing it only pops the pointer.
        stack_.push_back(place(Json::object()));
        return true;
    }
    bool key(Json::string_t& name) {
        auto& members = stack_.back()->get_ref<Json::object_t&>();
        // A new key gets a null placeholder that the next value event fills; for a key already
        // present, `fresh` is false and its entry is left as it was.
        auto [at, fresh] = members.try_emplace(std::move(name));
        if (stack_.size() == 1) top_member_ = &at->first;
        if (!fresh) {
            // For {"a":{"b":1,"b":2}} the key "a" arrives at stack size 1 and becomes top_member_;
            // the second "b" arrives at size 2 and is reported under "a". For [{"b":1,"b":2}] the
            // front of the stack is an array, so no outer member is given.
            const bool outermost = stack_.size() == 1 || !stack_.front()->is_object();
            on_repeat_(outermost ? nullptr : top_member_, at->first);
            at->second = nullptr;
        }
        member_ = &at->second;
        return true;
    }
    bool end_object() {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t /*size*/) {
        stack_.push_back(place(Json::array()));
        return true;
    }
    bool end_array() {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const nlohmann::detail::exception& e) {
        error_ = strip_exception_prefix(e.what());
        // Returning false makes the parser stop; result() then hands out the stored text in place
        // of the half-built value.
        return false;
    }

    Read<Json> result() {
        if (error_) return std::unexpected(std::move(*error_));
        return std::move(root_);
    }

private:
    bool put(Json value) {
        place(std::move(value));
        return true;
    }
    // Where a new value goes: the root, the end of the open array, or the member just named.
    Json* place(Json value) {
        // An empty stack means no container is open, so this is the outermost value.
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& container = *stack_.back();
        if (container.is_array()) {
            auto& elements = container.get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *member_ = std::move(value);
        return member_;
    }

    OnRepeat& on_repeat_;
    Json root_;
    std::vector<Json*> stack_;  // the open containers; an array does not grow while a child is open
    // Set by key() and used by the next value placed in an object. The parser reports a key before
    // each member's value, so one pointer is enough for all nesting levels.
    Json* member_ = nullptr;
    // Points at a key inside the root object's map, whose nodes stay where they are as members are
    // added.
    const std::string* top_member_ = nullptr;
    std::optional<std::string> error_;
};

template <class OnRepeat>
Read<Json> parse_watching_keys(std::string_view text, OnRepeat on_repeat) {
    StrictBuilder<OnRepeat> builder(on_repeat);
    try {
        // The returned flag is not needed: a syntax error has already reached the builder through
        // parse_error. The catch below takes only the library's own exceptions, so RepeatedMember
        // passes through to parse_strict.
        Json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const Json::exception& e) {
        return std::unexpected(strip_exception_prefix(e.what()));
    }
    return builder.result();
}

}  // namespace

std::optional<std::string> bounds_problem(std::string_view text, const TextBounds& bounds) {
    if (text.size() > bounds.max_bytes) {
        // A limit of 3145728 is a whole multiple of 1048576 and gains " (3 MiB)"; 1500000 is not
        // and is shown in bytes alone.
        std::string limit = std::to_string(bounds.max_bytes) + " bytes";
        if (bounds.max_bytes % (1024 * 1024) == 0) limit += " (" + std::to_string(bounds.max_bytes >> 20) + " MiB)";
        return "is " + std::to_string(text.size()) + " bytes, above the limit of " + limit;
    }
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            // The character after a backslash is skipped whatever it is. In "a\"[" the escaped
            // quote does not end the string, so the bracket is not counted; in "\\" the second
            // backslash is the skipped one, so the quote after it does end the string.
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // The level is counted before the comparison: with a limit of 2, "[[" passes and the
            // third bracket makes the depth 3 and is refused.
            if (++depth > bounds.max_depth) {
                return "nests deeper than the limit of " + std::to_string(bounds.max_depth) + " levels";
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;  // an unbalanced one is the parser's to report
        }
    }
    return std::nullopt;
}

Read<ParsedJson> parse_noting_duplicates(std::string_view text) {
    ParsedJson parsed;
    // Only the first repeat inside each outermost member is noted, and a repeated
    // outermost key once: that is all a reader of one argument needs.
    std::unordered_set<std::string_view> noted_under;
    std::unordered_set<std::string_view> noted_top;
    // {"a":1,"a":2,"a":3} gives one entry, "a" with no outer member.
    // {"p":{"x":1,"x":2,"y":1,"y":2}} gives only "x" under "p", since the insert for "p" succeeds
    // once.
    auto value = parse_watching_keys(text, [&](const std::string* under, const std::string& key) {
        if (under == nullptr) {
            if (noted_top.insert(key).second) parsed.duplicates.push_back({std::nullopt, key});
        } else if (noted_under.insert(*under).second) {
            parsed.duplicates.push_back({*under, key});
        }
    });
    // On a syntax error the duplicates noted so far are dropped with `parsed`.
    if (!value) return std::unexpected(std::move(value.error()));
    parsed.value = std::move(*value);
    return parsed;
}

Read<Json> parse_strict(std::string_view text) {
    try {
        return parse_watching_keys(text, [](const std::string*, const std::string& key) {
            // The callback returns nothing to the builder, so throwing is how it ends the parse. A
            // syntax error later in the text is then never reached.
            throw RepeatedMember{key};
        });
    } catch (const RepeatedMember& repeated) {
        return std::unexpected(duplicate_field(repeated.key));
    }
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
            // dump adds the quotes and escapes; the replace handler substitutes bytes that are not
            // valid UTF-8, where the default handler would throw while an error text is being
            // built.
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

// For a value whose type fits but which lies outside the accepted range, as in read_integer.
std::string invalid_value(const Json& found, std::string_view expected) {
    return "invalid value: " + describe_value(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t found, std::string_view expected) {
    return "invalid length " + std::to_string(found) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) { return "missing field " + backticked(name); }

std::string duplicate_field(std::string_view name) { return "duplicate field " + backticked(name); }

std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected) {
    // The wording follows the number of choices: for three it reads "unknown variant `x`, expected
    // one of `a`, `b`, `c`", while two are joined by "or".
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
    // is_number_integer is also true for unsigned values, so those are kept out here and
    // range-checked below. The parser stores 5 as unsigned and -5 as signed.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        // 9223372036854775807 still fits; 9223372036854775808 would not survive the cast and is
        // refused as an invalid value.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
        return std::unexpected(invalid_value(value, "i64"));
    }
    // An integer too large for 64 bits also ends here, because the parser stores it as a floating
    // point number.
    return std::unexpected(invalid_type(value, "i64"));
}

Read<double> read_number(const Json& value) {
    if (!value.is_number()) return std::unexpected(invalid_type(value, "f64"));
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    return value.get<double>();
}

Read<bool> read_bool(const Json& value) {
    if (!value.is_boolean()) return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

Read<std::optional<std::string>> read_optional_text(const Json* value) {
    // Accepts what find_member returns, nullptr included. Absence is a success holding an empty
    // optional, while an empty string counts as present.
    if (value == nullptr || value->is_null()) return std::optional<std::string>{};
    auto text = read_text(*value);
    if (!text) return std::unexpected(std::move(text.error()));
    return std::optional<std::string>{std::move(*text)};
}

const Json* find_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    // The pointer leads into `object` itself, so it is valid only while that object lives and the
    // member is not removed.
    return it == object.end() ? nullptr : &*it;
}

}  // namespace zarvi::json_reader
