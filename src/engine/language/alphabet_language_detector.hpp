#pragma once

#include "engine/language/cld2_language_detector.hpp"

namespace zarvi::language {

// CLD2 with the short-text model for texts written mostly in Latin or Cyrillic letters.
// CLD2 scores a few words of such a text poorly (two words of French come out English),
// and close languages need many words; the model tells them apart from a few letters. The
// model's answer stands when the text's n-grams fit its languages well. Otherwise the text
// may be in a language the model lacks: CLD2's answer wins when CLD2 is sure of a language
// outside the model. Texts mostly in other scripts get CLD2's answer, or, where CLD2 is
// unsure, the table's language of their script when the table has one.
class AlphabetLanguageDetector final : public LanguageDetector {
public:
    explicit AlphabetLanguageDetector(const Cld2LanguageDetector& cld2) : cld2_(cld2) {}

    [[nodiscard]] std::optional<std::string> detect(std::string_view text) const override;

    // Whether more than half of the text's letters are Latin or Cyrillic.
    [[nodiscard]] static bool mostly_latin_or_cyrillic(std::string_view text);

private:
    const Cld2LanguageDetector& cld2_;
};

}  // namespace zarvi::language
