/*
 * Trims, counts, cuts and rewrites UTF-8 text. trim, char_count and cut_chars walk the string
 * through decode, which returns a code point and moves the byte index past it, so they agree on
 * what one character is; replace_all matches plain bytes instead. No state is kept between calls,
 * and trim returns a view into the caller's buffer, which must outlive it.
 */
#include "util/text.hpp"

#include <cstdint>

namespace zarvi::text {
namespace {

// Decodes the scalar value at `i` and advances `i`; malformed bytes count as one unit.
char32_t decode(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<std::uint8_t>(s[i]);
    const auto cont = [&](std::size_t k) -> std::uint32_t {
        return i + k < s.size() ? static_cast<std::uint8_t>(s[i + k]) & 0x3Fu : 0u;
    };
    if (b0 < 0x80) {
        i += 1;
        return b0;
    }
    if ((b0 & 0xE0) == 0xC0 && i + 1 < s.size()) {
        const char32_t c = ((b0 & 0x1Fu) << 6) | cont(1);
        i += 2;
        return c;
    }
    if ((b0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
        const char32_t c = ((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
        i += 3;
        return c;
    }
    if ((b0 & 0xF8) == 0xF0 && i + 3 < s.size()) {
        const char32_t c = ((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
        i += 4;
        return c;
    }
    i += 1;
    return 0xFFFD;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t next = begin;
        if (!is_white_space(decode(s, next))) break;
        begin = next;
    }
    std::size_t end = begin;
    std::size_t i = begin;
    while (i < s.size()) {
        const char32_t c = decode(s, i);
        // Inner white space stays, because end moves only past other characters: for " a b " it
        // goes 1, 2, 4 and the result is "a b".
        if (!is_white_space(c)) end = i;
    }
    return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

std::size_t char_count(std::string_view s) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size();) {
        decode(s, i);
        ++count;
    }
    return count;
}

std::string cut_chars(std::string_view s, std::size_t max_chars) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < s.size() && count < max_chars) {
        decode(s, i);
        ++count;
    }
    // Reaching the end means nothing was dropped: "abc" with a limit of 3 comes back as it is,
    // while "abcd" becomes "abc" plus the ellipsis, which comes on top of the limit.
    if (i >= s.size()) return std::string(s);
    std::string out(s.substr(0, i));
    out.append("\xE2\x80\xA6");
    return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    // An empty `from` would be found at `pos` again and again, and the loop would not end.
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s, pos, hit - pos).append(to);
        // The search goes on after the match in the source, so inserted text is not searched:
        // "aaa" with "aa" replaced by "b" gives "ba".
        pos = hit + from.size();
    }
    out.append(s, pos);
    return out;
}

}  // namespace zarvi::text
