#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarvi::text {

// Unicode White_Space at both ends of a UTF-8 text, and nowhere else.
std::string_view trim(std::string_view s);
bool is_blank(std::string_view s);

// Number of Unicode scalar values in a UTF-8 text.
std::size_t char_count(std::string_view s);

// At most `max_chars` characters; when something was cut, "…" is appended.
std::string cut_chars(std::string_view s, std::size_t max_chars);

// Every non-overlapping occurrence of `from` (non-empty), left to right.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

}  // namespace zarvi::text
