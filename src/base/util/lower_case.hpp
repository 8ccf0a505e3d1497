#pragma once

#include <string>
#include <string_view>

namespace zarvi::text {

// Full Unicode lower-casing of a UTF-8 text, the same in every language (so "WAV" becomes
// "wav", "İ" becomes "i̇" and a final "Σ" becomes "ς"). A malformed byte becomes U+FFFD.
std::string to_lower(std::string_view utf8);

}  // namespace zarvi::text
