#pragma once

#include "engine/language/language_detector.hpp"

namespace zarvi::language {

// Compact Language Detector 2 in its best-effort mode, over plain text.
class Cld2LanguageDetector final : public LanguageDetector {
public:
    [[nodiscard]] std::optional<std::string> detect(std::string_view text) const override;

    struct Answer {
        std::optional<std::string> language;  // ISO 639-3, as detect() gives it
        bool reliable = false;                // whether CLD2 itself calls it reliable
    };
    [[nodiscard]] Answer detect_with_reliability(std::string_view text) const;
};

// CLD2's language code ("en", "iw", "zh-Hant", ...) as ISO 639-3; "und" for a language
// this table does not name.
std::string iso639_3_from_cld2_code(std::string_view cld2_code);

}  // namespace zarvi::language
