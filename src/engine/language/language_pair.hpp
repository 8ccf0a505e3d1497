#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/language/language_detector.hpp"
#include "engine/language/language_mode.hpp"

namespace zarvi::language {

// The short code of a detected ISO 639-3 language ("cmn"/"zho" → "zh-CN", "eng" → "en",
// ...); "en" for none and for every language outside the table.
std::string source_code_for(std::optional<std::string_view> iso639_3);

// The part before the first '-' or '_'.
std::string_view base_language(std::string_view code);

// (source_lang, target_lang) of one translation. Specified: both as given. Auto: the
// detected source; the target is the primary target, or the secondary one when the
// primary has the source's base language.
std::pair<std::string, std::string> detect_language_pair(std::string_view text, const LanguageMode& mode,
                                                         const LanguageDetector& detector = default_language_detector());

}  // namespace zarvi::language
