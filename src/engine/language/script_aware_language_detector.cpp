#include "engine/language/script_aware_language_detector.hpp"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>

namespace zarvi::language {
namespace {

// The Arabic script's letters in three groups: those of the Arabic alphabet, those that
// Persian and Urdu add (پ چ ژ گ, and their own kaf and yeh, ک ی), and those of Urdu alone;
// `arabic_other` holds the letters of the script's other languages (Pashto, Sindhi,
// Kurdish, Uyghur, ...).
enum Group : std::size_t {
    han, kana, hangul, thai, greek, hebrew, latin, devanagari,
    arabic, persian, urdu, arabic_other, other, group_count
};

// A Han, kana or Hangul character stands for a syllable or a word: it carries about as
// much as three Latin letters (and takes as many bytes). Alphabet letters count one each.
constexpr std::array<int, group_count> weight{3, 3, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

Group arabic_group(UChar32 c) {
    switch (c) {
    case 0x067E: case 0x0686: case 0x0698: case 0x06AF: case 0x06A9: case 0x06CC: return persian;
    case 0x0679: case 0x0688: case 0x0691: case 0x06BA: case 0x06BE: case 0x06C1: case 0x06C3: case 0x06D2:
        return urdu;
    default: break;
    }
    // The Arabic alphabet's letters, the wasla alef and the dotless beh and qaf; the
    // presentation forms cannot be told apart cheaply and count as Arabic.
    const bool alphabet = (c >= 0x0621 && c <= 0x064A) || c == 0x066E || c == 0x066F || c == 0x0671 || c >= 0xFB50;
    return alphabet ? arabic : arabic_other;
}

Group group_of(UChar32 c) {
    UErrorCode status = U_ZERO_ERROR;
    switch (uscript_getScript(c, &status)) {
    case USCRIPT_HAN: return han;
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_KATAKANA_OR_HIRAGANA: return kana;
    case USCRIPT_HANGUL: return hangul;
    case USCRIPT_THAI: return thai;
    case USCRIPT_GREEK: return greek;
    case USCRIPT_HEBREW: return hebrew;
    case USCRIPT_LATIN: return latin;
    case USCRIPT_DEVANAGARI: return devanagari;
    case USCRIPT_ARABIC: return arabic_group(c);
    default:
        // The prolonged sound mark (and its half-width form) is written only with kana,
        // though Unicode files it under the scripts in common.
        if (c == 0x30FC || c == 0xFF70) return kana;
        return other;
    }
}

bool is_letter(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0; }

using Weights = std::array<std::int64_t, group_count>;

Weights script_weights(std::string_view text) {
    Weights weights{};
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && c < 0x80) {  // ASCII needs no look-up in the character database
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') weights[latin] += weight[latin];
            continue;
        }
        if (c < 0 || !is_letter(c)) continue;
        const Group g = group_of(c);
        weights[g] += weight[g];
    }
    return weights;
}

}  // namespace

std::optional<std::string_view> ScriptAwareLanguageDetector::language_by_script(std::string_view text) {
    const Weights weights = script_weights(text);

    std::int64_t total = 0;
    for (const auto w : weights) total += w;
    // Han and kana together make one writing system, Japanese when it has any kana.
    const std::int64_t han_kana = weights[han] + weights[kana];
    struct Candidate {
        std::int64_t weight;
        std::string_view language;
    };
    const Candidate candidates[] = {
        {han_kana, weights[kana] > 0 ? "jpn" : "zho"}, {weights[hangul], "kor"}, {weights[thai], "tha"},
        {weights[greek], "ell"},                     {weights[hebrew], "heb"},
    };
    const Candidate* best = nullptr;
    for (const auto& candidate : candidates) {
        if (candidate.weight > 0 && (!best || candidate.weight > best->weight)) best = &candidate;
    }
    if (!best) return std::nullopt;
    // Mostly: over a third of the weighted letters, and more than the letters of the
    // scripts that decide nothing (Latin aside: names and words in it are common).
    if (3 * best->weight <= total || best->weight <= weights[other]) return std::nullopt;
    return best->language;
}

std::optional<std::string_view> ScriptAwareLanguageDetector::likeliest_by_shared_script(std::string_view text) {
    const Weights weights = script_weights(text);
    std::int64_t total = 0;
    for (const auto w : weights) total += w;
    if (2 * weights[devanagari] > total) return "hin";
    const std::int64_t arabic_script = weights[arabic] + weights[persian] + weights[urdu] + weights[arabic_other];
    if (2 * arabic_script > total) {
        // Letters the Arabic alphabet lacks name another language of its script.
        if (weights[urdu] > 0) return "urd";
        if (weights[arabic_other] > 0) return "und";
        if (weights[persian] > 0) return "fas";
        return "ara";
    }
    return std::nullopt;
}

std::optional<std::string> ScriptAwareLanguageDetector::detect(std::string_view text) const {
    if (const auto language = language_by_script(text)) return std::string(*language);
    return rest_.detect(text);
}

}  // namespace zarvi::language
