/*
 * Chooses the source and target codes for a text. A specified mode is passed through and the
 * detector is not run; an automatic one maps the detected language to the program's code and then
 * picks the target by comparing base languages.
 */
#include "engine/language/language_pair.hpp"

namespace zarvi::language {
namespace {

constexpr std::pair<std::string_view, std::string_view> source_codes[] = {
    {"cmn", "zh-CN"}, {"zho", "zh-CN"}, {"eng", "en"}, {"jpn", "ja"}, {"kor", "ko"}, {"fra", "fr"},
    {"deu", "de"},    {"spa", "es"},    {"rus", "ru"}, {"ara", "ar"}, {"por", "pt"}, {"ita", "it"},
    {"nld", "nl"},    {"swe", "sv"},    {"nor", "no"}, {"dan", "da"}, {"fin", "fi"}, {"pol", "pl"},
    {"ces", "cs"},    {"hun", "hu"},    {"ron", "ro"}, {"ukr", "uk"}, {"ell", "el"}, {"heb", "he"},
    {"hin", "hi"},    {"tha", "th"},    {"vie", "vi"}, {"ind", "id"}, {"msa", "ms"}, {"tur", "tr"},
};

}  // namespace

// No language and an unlisted one both give "en". The alphabet detector recognises languages
// outside this table by that fallback, so a new row changes its decisions too.
std::string source_code_for(std::optional<std::string_view> iso639_3) {
    if (iso639_3) {
        for (const auto& [iso, code] : source_codes) {
            if (iso == *iso639_3) return std::string(code);
        }
    }
    return "en";
}

std::string_view base_language(std::string_view code) { return code.substr(0, code.find_first_of("-_")); }

std::pair<std::string, std::string> detect_language_pair(std::string_view text, const LanguageMode& mode,
                                                         const LanguageDetector& detector) {
    if (const auto* specified = std::get_if<SpecifiedLanguage>(&mode)) {
        return {specified->source_lang, specified->target_lang};
    }
    const auto& automatic = std::get<AutoLanguage>(mode);
    const auto detected = detector.detect(text);
    std::string source =
        source_code_for(detected ? std::optional<std::string_view>(*detected) : std::nullopt);
    // Compared before source is moved from. With source "zh-CN" and primary target "zh-TW", both
    // bases are "zh", so the secondary target is used.
    const bool same_base = base_language(source) == base_language(automatic.primary_target);
    return {std::move(source), same_base ? automatic.secondary_target : automatic.primary_target};
}

}  // namespace zarvi::language
