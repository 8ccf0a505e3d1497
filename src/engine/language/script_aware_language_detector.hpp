#pragma once

#include "engine/language/language_detector.hpp"

namespace zarvi::language {

// Decides by the writing system where the letters name the language, and leaves the rest
// to another detector (CLD2 in the program).
//
// Deciding scripts: Han without kana is Chinese, Han or kana with any kana is Japanese,
// Hangul is Korean, Thai, Greek and Hebrew letters are Thai, Greek and Hebrew. A text
// decides by script when its letters are mostly of such a script: Latin names and words
// inside Chinese, Japanese or Korean text are common, so Latin letters count against it
// lightly. Scripts that several languages share (Latin, Cyrillic, Arabic, Devanagari, ...)
// go to the other detector, as does a text without letters.
class ScriptAwareLanguageDetector final : public LanguageDetector {
public:
    explicit ScriptAwareLanguageDetector(const LanguageDetector& rest) : rest_(rest) {}

    [[nodiscard]] std::optional<std::string> detect(std::string_view text) const override;

    // The ISO 639-3 code that the text's script decides, or none when it decides nothing.
    [[nodiscard]] static std::optional<std::string_view> language_by_script(std::string_view text);

    // For a text mostly in a script that several languages share, the one language of the
    // table written in it (Devanagari: Hindi, Arabic letters: Arabic), or none. Arabic-script
    // text with letters that the Arabic alphabet lacks is not Arabic: Urdu ("urd") where it
    // has letters of Urdu alone, Persian ("fas") where it has only those Persian and Urdu
    // share (پ چ ژ گ ک ی), and undetermined ("und") where it has letters of the script's
    // other languages.
    [[nodiscard]] static std::optional<std::string_view> likeliest_by_shared_script(std::string_view text);

private:
    const LanguageDetector& rest_;
};

}  // namespace zarvi::language
