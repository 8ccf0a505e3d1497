#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarvi::language {

// Tells the language of a text. Implementations allow concurrent calls.
class LanguageDetector {
public:
    virtual ~LanguageDetector() = default;
    // The most likely language as an ISO 639-3 code ("eng", "zho", ...), taken even when
    // the detector itself is unsure; none when it finds no language at all.
    [[nodiscard]] virtual std::optional<std::string> detect(std::string_view text) const = 0;
};

// The process-wide detector: the writing system where it decides, the short-text model
// for Latin and Cyrillic letters, CLD2 for the rest.
const LanguageDetector& default_language_detector();

}  // namespace zarvi::language
