#pragma once

#include <cstdint>
#include <optional>

#include "engine/language/cld2_language_detector.hpp"

namespace zarvi::language {

// The detector's settings, in the short-text model's units. The defaults were chosen on
// the benchmark's tuning set (bench/detect/README.md), which its evaluation never reads.
struct AlphabetDetectorTuning {
    // Below how many bytes CLD2's sure answer weighs in the model's scores, and how much:
    // it lowers its language's score by `cld2_favour`, and is asked only where the
    // model's winner leads by no more than that.
    std::size_t cld2_bytes = 64;
    std::int32_t cld2_favour = 36;
    // Where set, the prior of the model's languages outside the table instead of the one
    // the model was trained with (NEIGHBOUR_PRIOR, 5): for tuning it without a new model.
    std::optional<std::int32_t> neighbour_prior;
};

// CLD2 with the short-text model for texts written mostly in Latin or Cyrillic letters.
// CLD2 scores a few words of such a text poorly (two words of French come out English),
// and close languages need many words; the model tells them apart from a few letters. In a
// text of a few words CLD2's sure answer weighs in the model's scores. The model's answer
// stands when the text's n-grams fit its languages well. Otherwise the text may be in a
// language the model lacks, or in one outside the program's table: CLD2's answer wins when
// CLD2 is sure of such a language. A language outside the table is never given up for a
// guess of a table language that merely has no prior against it. Texts mostly in other
// scripts get CLD2's answer, or, where CLD2 is unsure, the table's language of their
// script when the table has one and the text has no letters that this language lacks.
class AlphabetLanguageDetector final : public LanguageDetector {
public:
    explicit AlphabetLanguageDetector(const Cld2LanguageDetector& cld2, AlphabetDetectorTuning tuning = {}) : cld2_(cld2), tuning_(tuning) {}

    [[nodiscard]] std::optional<std::string> detect(std::string_view text) const override;

    // Whether more than half of the text's letters are Latin or Cyrillic.
    [[nodiscard]] static bool mostly_latin_or_cyrillic(std::string_view text);

private:
    const Cld2LanguageDetector& cld2_;
    AlphabetDetectorTuning tuning_;
};

}  // namespace zarvi::language
