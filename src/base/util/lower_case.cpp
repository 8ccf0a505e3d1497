/*
 * Converts UTF-8 to ICU's UTF-16 string, lower-cases it under the root locale so the process
 * locale has no effect, and converts back.
 */
#include "base/util/lower_case.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zarvi::text {

std::string to_lower(std::string_view utf8) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace zarvi::text
