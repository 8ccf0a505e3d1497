#include "engine/language/alphabet_language_detector.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/language/cyrillic_word_endings.hpp"
#include "engine/language/language_pair.hpp"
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

namespace {

// A language that the program's table of source codes does not name (Catalan, Bulgarian,
// Persian, ...): an answer of its own, which the table turns into its answer for any other
// language, never into one of its languages.
bool outside_table(std::string_view language) { return language != "eng" && source_code_for(language) == "en"; }

// Whether the text's letters are one or two ASCII letters ("OK", "Hi", "No"): too little for
// the model, whose two-letter n-grams of such a word say more about software messages than
// about the language ("OK" came out Turkish).
bool one_or_two_ascii_letters(std::string_view text) {
    if (text.size() > 8) return false;
    int letters = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80) return false;
        letters += (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
    }
    return letters <= 2;
}

}  // namespace

std::optional<std::string> AlphabetLanguageDetector::detect(std::string_view text) const {
    if (!mostly_latin_or_cyrillic(text)) {
        auto answer = cld2_.detect_with_reliability(text);
        const auto by_script = ScriptAwareLanguageDetector::likeliest_by_shared_script(text);
        // Letters the table's language of the script does not write (Persian گ in Arabic
        // script): not that language, whatever CLD2 says; CLD2 names which other one, where
        // it names one outside the table.
        if (by_script && outside_table(*by_script)) {
            if (answer.language && outside_table(*answer.language) && *answer.language != "und") return std::move(answer.language);
            return std::string(*by_script);
        }
        // A word or two of Persian needs no letter that Arabic lacks ("را", "به"), and CLD2
        // is sure of those as Persian: its sure answer of a language outside the table stands
        // for Arabic letters. (On catalogue messages in Arabic, held out of the evaluation,
        // CLD2 is sure of Persian or Urdu for 5 to 8 in 100 texts of a few words; on Persian
        // help pages of the tuning set this turns 7 to 25 in 100 from Arabic to Persian.)
        if (by_script == "ara" && answer.reliable && answer.language && outside_table(*answer.language) &&
            *answer.language != "und") {
            return std::move(answer.language);
        }
        // CLD2 takes a word or two of Hindi for Nepali, Bihari or nothing, and calls that
        // reliable: where it is unsure, and in any text of a few words (some sixteen
        // Devanagari or twenty-four Arabic characters), a script that the table has one
        // language of names that language.
        constexpr std::size_t few_words_bytes = 48;
        if (by_script && (!answer.reliable || text.size() < few_words_bytes)) return std::string(*by_script);
        return std::move(answer.language);
    }
    if (one_or_two_ascii_letters(text)) return cld2_.detect(text);
    const auto& model = ShortTextLanguageModel::built_in();
    // CLD2 costs as much as the model: it is asked for a text of a few words, where its sure
    // answer helps, and otherwise only when the text may be in a language the model lacks,
    // or in one outside the table that only its prior held back.
    std::optional<Cld2LanguageDetector::Answer> cld2_answer;
    const auto ask_cld2 = [&]() -> const Cld2LanguageDetector::Answer& {
        if (!cld2_answer) cld2_answer = cld2_.detect_with_reliability(text);
        return *cld2_answer;
    };
    // The model learnt from software messages; a word or a greeting is often spelt alike in
    // several of its languages there, and CLD2 has seen it in the web's running text. So for
    // a few words CLD2's sure answer counts for its language.
    ShortTextLanguageModel::Options options;
    options.neighbour_prior = tuning_.neighbour_prior;
    // Endings that rule Bulgarian and Macedonian out also rule out CLD2's answer of them.
    static constexpr std::array<std::string_view, 2> south_slavic{"bul", "mkd"};
    if (has_ending_bulgarian_and_macedonian_lack(text)) options.ruled_out = south_slavic;
    const auto ruled_out = [&](std::string_view language) {
        return std::find(options.ruled_out.begin(), options.ruled_out.end(), language) != options.ruled_out.end();
    };
    auto guess = model.classify(text, options);
    // Only where the favour could change the winner.
    if (guess && text.size() < tuning_.cld2_bytes && guess->margin <= tuning_.cld2_favour) {
        const auto& answer = ask_cld2();
        if (answer.reliable && answer.language && *answer.language != guess->language && model.knows(*answer.language) &&
            !ruled_out(*answer.language)) {
            options.favoured = *answer.language;
            options.favour = tuning_.cld2_favour;
            guess = model.classify(text, options);
        }
    }
    if (guess && guess->familiar) {
        if (guess->likeliest_by_text != guess->language && ask_cld2().language == guess->likeliest_by_text) {
            return std::string(guess->likeliest_by_text);
        }
        return std::string(guess->language);
    }
    const auto& answer = ask_cld2();
    // The text does not fit the model well: CLD2's sure answer stands where it is a language
    // the model lacks, or one outside the table, which wins over a guess of a table language.
    // "und": a language of CLD2's that the table of codes does not name, no better a guess.
    if (answer.reliable && answer.language && *answer.language != "und" && !ruled_out(*answer.language) &&
        (!model.knows(*answer.language) || outside_table(*answer.language))) {
        return answer.language;
    }
    if (guess) return std::string(guess->language);
    return answer.language;
}

}  // namespace zarvi::language
