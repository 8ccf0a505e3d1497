#pragma once

#include "engine/language/cld2_language_detector.hpp"

namespace zarvi::language {

// CLD2 with the short-text model for texts written mostly in Latin or Cyrillic letters.
// CLD2 scores a few words of such a text poorly (two words of French come out English),
// and close languages need many words; the model tells them apart from a few letters. A
// language the model does not know keeps CLD2's answer when CLD2 is sure of it; any other
// text gets CLD2's answer.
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
