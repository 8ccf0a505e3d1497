/*
 * Checks and repairs UTF-8 text. `validate` and `to_valid_lossy` walk their input with a shared
 * classifier, `char_at`, which yields either the length of a good character or how many bytes of a
 * bad one to skip. `is_valid` has a loop of its own for speed and reports no position, so its
 * ranges must stay equal to those of `char_at`, or the two checks would disagree about the same
 * text.
 */
#include "base/util/utf8.hpp"

#include <bit>
#include <cstdint>
#include <cstring>

namespace zarvi::utf8 {
namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Length of the well-formed character at `i` (1 to 4), or 0 when the bytes there are
// ill-formed; `bad_len` then holds the length of the maximal ill-formed subpart, and
// `incomplete` tells whether the input simply ended too early.
std::size_t char_at(std::string_view s, std::size_t i, std::size_t& bad_len, bool& incomplete) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    incomplete = false;
    bad_len = 1;
    if (b0 < 0x80) return 1;
    std::size_t need = 0;
    // These bounds apply to the second byte alone. E0 and F0 raise the lower one to shut out
    // overlong forms, ED lowers the upper one to shut out surrogates, and F4 lowers it to stop at
    // U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // 80 to C1 and F5 to FF cannot begin a character, so one byte is bad by itself.
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) {
            incomplete = true;
            bad_len = k;
            return 0;
        }
        const unsigned char b = byte(i + k);
        const unsigned char min = k == 1 ? lo : 0x80;
        const unsigned char max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) {
            // The byte that broke the sequence is not counted, since it may start a good
            // character: E2 82 41 fails at k = 2, giving a bad length of 2, and 41 is then read
            // afresh as "A".
            bad_len = k;
            return 0;
        }
    }
    return need + 1;
}

}  // namespace

std::string Utf8Error::describe() const {
    if (error_len) {
        return "invalid utf-8 sequence of " + std::to_string(*error_len) + " bytes from index " +
               std::to_string(valid_up_to);
    }
    return "incomplete utf-8 byte sequence from index " + std::to_string(valid_up_to);
}

std::optional<Utf8Error> validate(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Fast path over ASCII.
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad_len = 0;
        bool incomplete = false;
        const std::size_t n = char_at(bytes, i, bad_len, incomplete);
        if (n == 0) {
            Utf8Error error{i, std::nullopt};
            if (!incomplete) error.error_len = bad_len;
            return error;
        }
        i += n;
    }
    return std::nullopt;
}

bool is_valid(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t word = 0;
            // Copied rather than read through a cast pointer, because `p` need not be aligned for
            // a 64-bit load.
            std::memcpy(&word, p, 8);
            // On a little-endian machine the lowest byte of the word is the first in memory. If
            // the third byte is the first above 7F, the lowest set bit is 23 and 23 / 8 moves `p`
            // by 2. Elsewhere `p` stays and the code below steps over the ASCII bytes singly.
            const std::uint64_t high = word & high_bits;
            if (high == 0) {
                p += 8;
                continue;
            }
            // Straight to the first byte that is not ASCII.
            if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(high) / 8;
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        const auto left = end - p;
        const auto continuation = [&](std::ptrdiff_t k) { return (p[k] & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF) {
            // The length test comes first so that no byte past the end is read.
            if (left < 2 || !continuation(1)) return false;
            p += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            if (left < 3 || !continuation(1) || !continuation(2)) return false;
            if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return false;
            p += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            if (left < 4 || !continuation(1) || !continuation(2) || !continuation(3)) return false;
            if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string to_valid_lossy(std::string_view bytes) {
    // An empty result means no error, so well-formed text is copied whole.
    if (!validate(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t bad_len = 0;
        bool incomplete = false;
        const std::size_t n = char_at(bytes, i, bad_len, incomplete);
        if (n == 0) {
            out.append(replacement);
            // The bad length is at least 1, so the loop always advances; E2 82 before "b" becomes
            // a single U+FFFD, then "b".
            i += bad_len;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace zarvi::utf8
