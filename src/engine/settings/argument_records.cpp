/*
 * Turns JSON argument values into typed records by walking constant tables that pair each member
 * name with a small reader function. One generic reader handles both the object and the array form
 * of a record, so the order of a table is also the positional order of the array form. The first
 * failure ends the read and its error is passed up; a partly filled record is not returned. A
 * secret change has a reader of its own because what its value may be depends on the chosen
 * variant, and the update tables call that reader for their nested member.
 */
#include "engine/settings/argument_records.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace zarvi {
namespace {

using json_reader::Json;
using json_reader::Read;

constexpr std::string_view secret_change_expected = "adjacently tagged enum SecretChange";
// Names are compared exactly, so "Clear" is refused.
constexpr std::array<std::string_view, 3> secret_change_variants{"unchanged", "replace", "clear"};

// One member of a record: its name, whether it must be given, and how its value is
// stored into the record. Optional members given as null are not passed to `read`.
template <class Record>
struct Field {
    std::string_view name;
    bool required;
    // A plain function pointer, so the lambdas in the tables must not capture anything.
    Read<void> (*read)(Record&, const Json&);
};

// N comes from the table, so adding a field to a table also changes the array length that is
// accepted.
template <class Record, std::size_t N>
Read<Record> read_record(const Json& value, std::string_view expected, const std::array<Field<Record>, N>& fields) {
    // An optional member that is skipped keeps the default this line gives it.
    Record record;
    const auto read_field = [&record](const Field<Record>& field, const Json& member) -> Read<void> {
        if (!field.required && member.is_null()) return {};
        return field.read(record, member);
    };

    if (value.is_array()) {
        // Optional members cannot be left out of the array form; null holds their place. A
        // provider update with four elements fails here, while five with null in the fourth place
        // leave base_url absent.
        if (value.size() != N) {
            return std::unexpected(
                json_reader::invalid_length(value.size(), std::string(expected) + " with " + std::to_string(N) +
                                                              " elements"));
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (auto read = read_field(fields[i], value[i]); !read) return std::unexpected(std::move(read.error()));
        }
        return record;
    }
    if (!value.is_object()) return std::unexpected(json_reader::invalid_type(value, expected));

    // Values of the members that are present first, then the first missing member in
    // field order.
    for (const auto& field : fields) {
        const Json* member = json_reader::find_member(value, field.name);
        if (member == nullptr) continue;
        if (auto read = read_field(field, *member); !read) return std::unexpected(std::move(read.error()));
    }
    // Reached only when every present value was accepted: {"active": "true"} fails on the type of
    // active, although id is missing too and stands earlier in the table.
    for (const auto& field : fields) {
        if (field.required && json_reader::find_member(value, field.name) == nullptr) {
            return std::unexpected(json_reader::missing_field(field.name));
        }
    }
    return record;
}

// Stores what `reader` gives into `target`.
template <class T, class Reader>
Read<void> store(T& target, const Json& value, Reader reader) {
    auto read = reader(value);
    if (!read) return std::unexpected(std::move(read.error()));
    // Assigned only after a successful read, so a failure leaves the target as it was.
    target = std::move(*read);
    return {};
}

Read<std::string> read_variant_name(const Json& action) {
    if (!action.is_string()) return std::unexpected(json_reader::invalid_type(action, "variant identifier"));
    const auto& name = action.get_ref<const std::string&>();
    for (auto known : secret_change_variants) {
        if (name == known) return name;
    }
    return std::unexpected(json_reader::unknown_variant(name, secret_change_variants));
}

// `content` is the value member (nullptr when it was not given).
Read<SecretChange> build_secret_change(const std::string& variant, const Json* content) {
    // Only this variant needs a value. A missing one is a missing field, while a null one is
    // handed to the text reader like any other value.
    if (variant == "replace") {
        if (content == nullptr) return std::unexpected(json_reader::missing_field("value"));
        auto text = json_reader::read_text(*content);
        if (!text) return std::unexpected(std::move(text.error()));
        return SecretChange::replace(std::move(*text));
    }
    // The name has already passed read_variant_name, so whatever is neither replace nor clear is
    // unchanged.
    const bool clear = variant == "clear";
    // The variants without data accept an absent or null value: ["clear", null] is read, ["clear",
    // "x"] is an invalid type.
    if (content != nullptr && !content->is_null()) {
        return std::unexpected(
            json_reader::invalid_type(*content, clear ? "unit variant SecretChange::Clear"
                                                      : "unit variant SecretChange::Unchanged"));
    }
    return clear ? SecretChange::clear() : SecretChange::unchanged();
}

Read<void> read_change_into(SecretChange& target, const Json& value) {
    return store(target, value, read_secret_change);
}

// Moving a line here changes which array position feeds which member, and so breaks callers that
// send the array form.
const std::array<Field<ProviderUpdate>, 5> provider_update_fields{{
    {"id", true, [](ProviderUpdate& r, const Json& v) { return store(r.id, v, json_reader::read_text); }},
    {"active", true, [](ProviderUpdate& r, const Json& v) { return store(r.active, v, json_reader::read_bool); }},
    {"model", true, [](ProviderUpdate& r, const Json& v) { return store(r.model, v, json_reader::read_text); }},
    {"base_url", false, [](ProviderUpdate& r, const Json& v) { return store(r.base_url, v, json_reader::read_text); }},
    {"secret_change", true, [](ProviderUpdate& r, const Json& v) { return read_change_into(r.secret_change, v); }},
}};

// The two speech members come before the secret change, which is therefore the seventh array
// element here but the fifth in a translation update.
const std::array<Field<SpeechProviderUpdate>, 7> speech_provider_update_fields{{
    {"id", true, [](SpeechProviderUpdate& r, const Json& v) { return store(r.id, v, json_reader::read_text); }},
    {"active", true,
     [](SpeechProviderUpdate& r, const Json& v) { return store(r.active, v, json_reader::read_bool); }},
    {"model", true, [](SpeechProviderUpdate& r, const Json& v) { return store(r.model, v, json_reader::read_text); }},
    {"base_url", false,
     [](SpeechProviderUpdate& r, const Json& v) { return store(r.base_url, v, json_reader::read_text); }},
    {"voice", true, [](SpeechProviderUpdate& r, const Json& v) { return store(r.voice, v, json_reader::read_text); }},
    {"audio_format", true,
     [](SpeechProviderUpdate& r, const Json& v) { return store(r.audio_format, v, json_reader::read_text); }},
    {"secret_change", true,
     [](SpeechProviderUpdate& r, const Json& v) { return read_change_into(r.secret_change, v); }},
}};

// In the array form the model needs its place: ["abc", null] asks for a test with the stored
// model.
const std::array<Field<ProviderTestRequest>, 2> provider_test_request_fields{{
    {"id", true, [](ProviderTestRequest& r, const Json& v) { return store(r.id, v, json_reader::read_text); }},
    {"model", false, [](ProviderTestRequest& r, const Json& v) { return store(r.model, v, json_reader::read_text); }},
}};

const std::array<Field<ProviderModelsRequest>, 1> provider_models_request_fields{{
    {"id", true, [](ProviderModelsRequest& r, const Json& v) { return store(r.id, v, json_reader::read_text); }},
}};

}  // namespace

Read<SecretChange> read_secret_change(const Json& value) {
    if (value.is_array()) {
        // Exactly two elements are needed even when the variant has no data, so ["unchanged"] is a
        // length error.
        if (value.size() != 2) return std::unexpected(json_reader::invalid_length(value.size(), secret_change_expected));
        auto variant = read_variant_name(value[0]);
        if (!variant) return std::unexpected(std::move(variant.error()));
        return build_secret_change(*variant, &value[1]);
    }
    if (!value.is_object()) return std::unexpected(json_reader::invalid_type(value, secret_change_expected));
    const Json* action = json_reader::find_member(value, "action");
    if (action == nullptr) return std::unexpected(json_reader::missing_field("action"));
    auto variant = read_variant_name(*action);
    if (!variant) return std::unexpected(std::move(variant.error()));
    // A missing value arrives as nullptr, which clear and unchanged accept and replace refuses.
    return build_secret_change(*variant, json_reader::find_member(value, "value"));
}

Read<ProviderUpdate> read_provider_update(const Json& value) {
    return read_record(value, "struct ProviderUpdate", provider_update_fields);
}

Read<SpeechProviderUpdate> read_speech_provider_update(const Json& value) {
    return read_record(value, "struct SpeechProviderUpdate", speech_provider_update_fields);
}

Read<ProviderTestRequest> read_provider_test_request(const Json& value) {
    return read_record(value, "struct ProviderTestRequest", provider_test_request_fields);
}

Read<ProviderModelsRequest> read_provider_models_request(const Json& value) {
    return read_record(value, "struct ProviderModelsRequest", provider_models_request_fields);
}

}  // namespace zarvi
