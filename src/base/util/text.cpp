/*
 * Trims, counts, cuts and replaces in UTF-8 text without converting the whole of it to another
 * encoding. Trimming, counting and cutting step through the bytes with decode_at, which takes at
 * least one byte at a valid position, so their loops advance even over malformed input. The end of
 * a text is trimmed through start_of_last, which finds a character's start by decoding forward
 * from candidate positions. Returned views point into the caller's text, which has to outlive
 * them.
 */
#include "base/util/text.hpp"

#include <cstdint>

namespace zarvi::text {
namespace {

struct Decoded {
    char32_t code_point;  // U+FFFD for a malformed byte
    std::size_t length;   // bytes taken, at least 1
};

constexpr char32_t replacement = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the sequence that starts at `pos` (which must be inside `s`).
Decoded decode_at(std::string_view s, std::size_t pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) return {b0, 1};

    std::size_t length = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // C0 and C1 could only start overlong forms and F5 upward would pass U+10FFFF, so none of them
    // counts as a lead byte.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        return {replacement, 1};
    }
    if (pos + length > s.size()) return {replacement, 1};
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if (!is_continuation(b)) return {replacement, 1};
        // Each continuation byte adds six bits: for E2 80 A6 the value goes from 2 to 0x80 to
        // 0x2026.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not scalar values.
    if (cp < min || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {replacement, 1};
    return {cp, length};
}

// Start of the character that ends at `end` (exclusive), `end` > 0.
std::size_t start_of_last(std::string_view s, std::size_t end) {
    // A well-formed sequence is at most 4 bytes; try the longest candidate first.
    for (std::size_t len = 4; len >= 2; --len) {
        if (end < len) continue;
        const auto start = end - len;
        const auto d = decode_at(s, start);
        // Only an exact length proves that the character ends at `end`; a shorter one stops before
        // it.
        if (d.length == len) return start;
    }
    // What remains is an ASCII character or a stray byte, one byte either way.
    return end - 1;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
    // The White_Space property of the Unicode Character Database (PropList.txt).
    return (c >= 0x0009 && c <= 0x000D) || c == 0x0020 || c == 0x0085 || c == 0x00A0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto d = decode_at(s, begin);
        if (d.length == 1 && d.code_point == replacement) break;
        if (!is_unicode_white_space(d.code_point)) break;
        begin += d.length;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const auto start = start_of_last(s, end);
        const auto d = decode_at(s, start);
        if (start + d.length != end) break;
        if (d.length == 1 && d.code_point == replacement) break;
        if (!is_unicode_white_space(d.code_point)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::size_t char_count(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < s.size(); pos += decode_at(s, pos).length) ++count;
    return count;
}

std::string_view first_chars(std::string_view s, std::size_t max_chars) {
    std::size_t pos = 0;
    for (std::size_t n = 0; n < max_chars && pos < s.size(); ++n) pos += decode_at(s, pos).length;
    return s.substr(0, pos);
}

std::string cut_chars(std::string_view s, std::size_t max_chars) {
    const auto head = first_chars(s, max_chars);
    std::string out(head);
    // The ellipsis comes on top of the limit: "abcdef" cut to 3 gives "abc…", four characters.
    if (head.size() < s.size()) out += ellipsis;
    return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    // An empty `from` would be found at `pos` forever, because the position would not move.
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    for (;;) {
        const auto hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        // The search resumes behind the match in the source, so inserted text is not searched
        // again: "aa" to "b" turns "aaa" into "ba".
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

}  // namespace zarvi::text
