/*
 * Reads a language mode from JSON in two shapes, an object with named members or an array with
 * fixed positions. Both read the tag first, since it decides which variant is built and, for an
 * object, which members are looked up. The first failure ends the reading and its message is
 * returned.
 */
#include "engine/language/language_mode.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "base/util/json_reader.hpp"

namespace zarvi {
namespace {

namespace jr = json_reader;
using jr::Json;
using jr::Read;

enum class Mode { automatic, specified };

// Indexed by position in read_mode, and also handed to the unknown-variant error.
constexpr std::array<std::string_view, 2> mode_names{"auto", "specified"};

Read<Mode> read_mode(const Json& value) {
    if (!value.is_string()) return std::unexpected(jr::invalid_type(value, "variant identifier"));
    const auto& text = value.get_ref<const std::string&>();
    if (text == mode_names[0]) return Mode::automatic;
    if (text == mode_names[1]) return Mode::specified;
    return std::unexpected(jr::unknown_variant(text, mode_names));
}

// Both variants take their texts in declaration order, so first and second must come in the order
// that field_names gives.
LanguageMode make_mode(Mode mode, std::string first, std::string second) {
    if (mode == Mode::automatic) return AutoLanguage{std::move(first), std::move(second)};
    return SpecifiedLanguage{std::move(first), std::move(second)};
}

// The two fields of each variant, in declaration order.
std::pair<std::string_view, std::string_view> field_names(Mode mode) {
    if (mode == Mode::automatic) return {"primary_target", "secondary_target"};
    return {"source_lang", "target_lang"};
}

}  // namespace

std::expected<LanguageMode, std::string> language_mode_from_json(const nlohmann::json& value) {
    if (value.is_array()) {
        if (value.empty()) return std::unexpected(jr::invalid_length(0, "variant identifier"));
        auto mode = read_mode(value[0]);
        if (!mode) return std::unexpected(mode.error());
        // The tag plus two fields make three elements. The tag is checked before the length, so a
        // bad tag is reported first. The error counts the fields only: ["auto", "en"] has size 2
        // and reports length 1.
        if (value.size() != 3) {
            const std::string variant = *mode == Mode::automatic ? "Auto" : "Specified";
            return std::unexpected(
                jr::invalid_length(value.size() - 1, "struct variant LanguageMode::" + variant + " with 2 elements"));
        }
        auto first = jr::read_text(value[1]);
        if (!first) return std::unexpected(first.error());
        auto second = jr::read_text(value[2]);
        if (!second) return std::unexpected(second.error());
        return make_mode(*mode, std::move(*first), std::move(*second));
    }
    if (!value.is_object()) return std::unexpected(jr::invalid_type(value, "internally tagged enum LanguageMode"));

    // The tag first, then the variant's fields.
    auto mode = jr::read_member(value, "mode", read_mode);
    if (!mode) return std::unexpected(mode.error());
    const auto [first_name, second_name] = field_names(*mode);
    auto first = jr::read_member(value, first_name, jr::read_text);
    if (!first) return std::unexpected(first.error());
    auto second = jr::read_member(value, second_name, jr::read_text);
    if (!second) return std::unexpected(second.error());
    return make_mode(*mode, std::move(*first), std::move(*second));
}

}  // namespace zarvi
