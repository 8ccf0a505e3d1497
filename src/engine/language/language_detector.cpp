/*
 * Builds the detectors once, on the first call, as statics, because the alphabet detector keeps
 * only a reference to the CLD2 one beneath it.
 */
#include "engine/language/language_detector.hpp"

#include "engine/language/alphabet_language_detector.hpp"
#include "engine/language/cld2_language_detector.hpp"
#include "engine/language/script_aware_language_detector.hpp"

namespace zarvi::language {

const LanguageDetector& default_language_detector() {
    static const Cld2LanguageDetector cld2;
    static const AlphabetLanguageDetector alphabets(cld2);
    static const ScriptAwareLanguageDetector detector(alphabets);
    return detector;
}

}  // namespace zarvi::language
