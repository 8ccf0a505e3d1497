#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvi::text {

// All of these take UTF-8. A byte that does not start a well-formed sequence counts as
// one character of its own, so malformed input is never cut inside a valid sequence.

// Unicode White_Space at both ends of a UTF-8 text, and nowhere else.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);

// Whether a code point has the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Number of Unicode scalar values in a UTF-8 text.
std::size_t char_count(std::string_view s);

// The first `max_chars` characters (the whole text when it is shorter).
std::string_view first_chars(std::string_view s, std::size_t max_chars);

// At most `max_chars` characters; when something was cut, "…" is appended.
std::string cut_chars(std::string_view s, std::size_t max_chars);

// Every non-overlapping occurrence of `from` (non-empty), left to right.
// An empty `from` leaves the text as it is.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

inline constexpr std::string_view ellipsis = "\u2026";

}  // namespace zarvi::text
