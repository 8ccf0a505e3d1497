#include "engine/language/alphabet_language_detector.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "engine/language/short_text_language_model.hpp"

namespace zarvi::language {

bool AlphabetLanguageDetector::mostly_latin_or_cyrillic(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    std::int64_t letters = 0;
    std::int64_t alphabet = 0;
    for (std::int64_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !u_isalpha(c)) continue;
        ++letters;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        alphabet += script == USCRIPT_LATIN || script == USCRIPT_CYRILLIC;
    }
    return 2 * alphabet > letters;
}

std::optional<std::string> AlphabetLanguageDetector::detect(std::string_view text) const {
    auto answer = cld2_.detect_with_reliability(text);
    if (!mostly_latin_or_cyrillic(text)) return std::move(answer.language);
    const auto& model = ShortTextLanguageModel::built_in();
    if (answer.reliable && answer.language && !model.knows(*answer.language)) return std::move(answer.language);
    if (const auto language = model.classify(text)) return std::string(*language);
    return std::move(answer.language);
}

}  // namespace zarvi::language
