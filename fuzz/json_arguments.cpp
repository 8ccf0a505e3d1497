// The strict JSON reader and the records read from command arguments. The first byte
// picks the record; the rest is the argument text. A text refused for a member given
// twice must be one that parses with the duplicates noted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/util/json_reader.hpp"
#include "engine/language/language_mode.hpp"
#include "engine/settings/argument_records.hpp"
#include "engine/translation/translation_request.hpp"

namespace {

namespace jr = zarvi::json_reader;

void read_record(std::uint8_t pick, const jr::Json& value) {
    switch (pick % 8) {
        case 0: (void)zarvi::start_translation_request_from_json(value); break;
        case 1: (void)zarvi::language_mode_from_json(value); break;
        case 2: (void)zarvi::read_secret_change(value); break;
        case 3: (void)zarvi::read_provider_update(value); break;
        case 4: (void)zarvi::read_speech_provider_update(value); break;
        case 5: (void)zarvi::read_provider_test_request(value); break;
        case 6: (void)zarvi::read_provider_models_request(value); break;
        default:
            (void)jr::read_text(value);
            (void)jr::read_integer(value);
            (void)jr::read_number(value);
            (void)jr::read_bool(value);
            (void)jr::read_optional_text(&value);
            (void)jr::describe_value(value);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t pick = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    const auto noted = jr::parse_noting_duplicates(text);
    const auto strict = jr::parse_strict(text);
    // Strict parsing refuses exactly the texts that have a syntax error or a repeated member.
    if (strict.has_value() != (noted.has_value() && noted->duplicates.empty())) std::abort();
    if (strict && *strict != noted->value) std::abort();
    if (!strict) return 0;

    read_record(pick, *strict);
    // Records sit one level down in the dispatcher's argument object.
    if (strict->is_object()) {
        for (const auto& member : strict->items()) read_record(pick, member.value());
    }
    return 0;
}
