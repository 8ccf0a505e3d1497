/*
 * Asks CLD2 for a text's language and turns its answer into an ISO 639-3 code through a fixed
 * table. The plain detection call goes through the one that also reports reliability, so both give
 * the same language. The outcome is no language, when the text is empty or CLD2 finds none, or a
 * code, which is "und" when CLD2 names a language that the table lacks.
 */
#include "engine/language/cld2_language_detector.hpp"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <algorithm>
#include <climits>
#include <utility>

namespace zarvi::language {
namespace {

// CLD2 codes are mostly ISO 639-1, with a few of its own: "iw" for Hebrew, "jw" for
// Javanese, "zh-Hant" for Traditional Chinese (which is also what it reports for short
// Han text), "mo" for Moldavian.
constexpr std::pair<std::string_view, std::string_view> cld2_to_iso639_3[] = {
    {"af", "afr"}, {"am", "amh"}, {"ar", "ara"}, {"as", "asm"}, {"az", "aze"}, {"be", "bel"},
    {"bg", "bul"}, {"bh", "bih"}, {"bn", "ben"}, {"bo", "bod"}, {"br", "bre"}, {"bs", "bos"},
    {"ca", "cat"}, {"chr", "chr"}, {"co", "cos"}, {"cs", "ces"}, {"cy", "cym"}, {"da", "dan"},
    {"de", "deu"}, {"dv", "div"}, {"el", "ell"}, {"en", "eng"}, {"eo", "epo"}, {"es", "spa"},
    {"et", "est"}, {"eu", "eus"}, {"fa", "fas"}, {"fi", "fin"}, {"fo", "fao"}, {"fr", "fra"},
    {"fy", "fry"}, {"ga", "gle"}, {"gd", "gla"}, {"gl", "glg"}, {"gn", "grn"}, {"gu", "guj"},
    {"ha", "hau"}, {"haw", "haw"}, {"he", "heb"}, {"hi", "hin"}, {"hr", "hrv"}, {"ht", "hat"},
    {"hu", "hun"}, {"hy", "hye"}, {"id", "ind"}, {"ig", "ibo"}, {"is", "isl"}, {"it", "ita"},
    {"iw", "heb"}, {"ja", "jpn"}, {"jw", "jav"}, {"ka", "kat"}, {"kk", "kaz"}, {"km", "khm"},
    {"kn", "kan"}, {"ko", "kor"}, {"ku", "kur"}, {"ky", "kir"}, {"la", "lat"}, {"lb", "ltz"},
    {"lo", "lao"}, {"lt", "lit"}, {"lv", "lav"}, {"mg", "mlg"}, {"mi", "mri"}, {"mk", "mkd"},
    {"ml", "mal"}, {"mn", "mon"}, {"mo", "ron"}, {"mr", "mar"}, {"ms", "msa"}, {"mt", "mlt"},
    {"my", "mya"}, {"ne", "nep"}, {"nl", "nld"}, {"nn", "nor"}, {"no", "nor"}, {"oc", "oci"},
    {"or", "ori"}, {"pa", "pan"}, {"pl", "pol"}, {"ps", "pus"}, {"pt", "por"}, {"ro", "ron"},
    {"ru", "rus"}, {"sk", "slk"}, {"sl", "slv"}, {"sq", "sqi"}, {"sr", "srp"}, {"sv", "swe"},
    {"sw", "swa"}, {"ta", "tam"}, {"te", "tel"}, {"th", "tha"}, {"tl", "tgl"}, {"tr", "tur"},
    {"uk", "ukr"}, {"ur", "urd"}, {"uz", "uzb"}, {"vi", "vie"}, {"xh", "xho"}, {"yi", "yid"},
    {"yo", "yor"}, {"zh", "zho"}, {"zh-Hant", "zho"}, {"zu", "zul"}, {"sd", "snd"},
};

}  // namespace

std::string iso639_3_from_cld2_code(std::string_view cld2_code) {
    // The match is exact and the first one wins. Several codes may share a result: "iw" and "he"
    // both give "heb", "zh" and "zh-Hant" both give "zho".
    for (const auto& [code, iso] : cld2_to_iso639_3) {
        if (code == cld2_code) return std::string(iso);
    }
    return "und";
}

// Drops the reliability flag, so an unsure answer looks the same as a sure one here.
std::optional<std::string> Cld2LanguageDetector::detect(std::string_view text) const {
    return detect_with_reliability(text).language;
}

Cld2LanguageDetector::Answer Cld2LanguageDetector::detect_with_reliability(std::string_view text) const {
    if (text.empty()) return {};
    // CLD2 takes the length as an int, so a longer text is judged by its first INT_MAX bytes.
    const int length = static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
    CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language language3[3];
    int percent3[3];
    double scores3[3];
    int text_bytes = 0;
    bool reliable = false;
    int valid_prefix = 0;
    // This variant checks the UTF-8 first and answers unknown for malformed input. The best-effort
    // flag makes CLD2 name a language even for short text, where it would otherwise give up.
    const CLD2::Language language = CLD2::ExtDetectLanguageSummaryCheckUTF8(
        text.data(), length, true, &hints, CLD2::kCLDFlagBestEffort, language3, percent3, scores3, nullptr,
        &text_bytes, &reliable, &valid_prefix);
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE) return {};
    // The reliable flag is kept even beside "und", so a caller that trusts sure answers must
    // exclude "und" itself, as the alphabet detector does.
    return {iso639_3_from_cld2_code(CLD2::LanguageCode(language)), reliable};
}

}  // namespace zarvi::language
