#include "engine/language/alphabet_language_detector.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "engine/language/script_aware_language_detector.hpp"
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
        if (c >= 0 && c < 0x80) {  // ASCII needs no look-up in the character database
            const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
            letters += letter;
            alphabet += letter;
            continue;
        }
        if (c < 0 || !u_isalpha(c)) continue;
        ++letters;
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(c, &status);
        alphabet += script == USCRIPT_LATIN || script == USCRIPT_CYRILLIC;
    }
    return 2 * alphabet > letters;
}

std::optional<std::string> AlphabetLanguageDetector::detect(std::string_view text) const {
    if (!mostly_latin_or_cyrillic(text)) {
        auto answer = cld2_.detect_with_reliability(text);
        // CLD2 takes a word or two of Hindi for Nepali, Bihari or nothing, and calls that
        // reliable: where it is unsure, and in any text of a few words (some sixteen
        // Devanagari or twenty-four Arabic characters), a script that the table has one
        // language of names that language.
        constexpr std::size_t few_words_bytes = 48;
        if (!answer.reliable || text.size() < few_words_bytes) {
            if (const auto language = ScriptAwareLanguageDetector::likeliest_by_shared_script(text)) {
                return std::string(*language);
            }
        }
        return std::move(answer.language);
    }
    const auto& model = ShortTextLanguageModel::built_in();
    const auto guess = model.classify(text);
    // CLD2 costs as much as the model: it is asked only when the text may be in a
    // language the model lacks.
    if (guess && guess->familiar) return std::string(guess->language);
    auto answer = cld2_.detect_with_reliability(text);
    // "und": a language of CLD2's that the table of codes does not name, no better a guess.
    if (answer.reliable && answer.language && *answer.language != "und" && !model.knows(*answer.language)) {
        return std::move(answer.language);
    }
    if (guess) return std::string(guess->language);
    return std::move(answer.language);
}

}  // namespace zarvi::language
