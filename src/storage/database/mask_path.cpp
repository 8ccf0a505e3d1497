/*
 * Turns a path into valid UTF-8 and swaps that text for a placeholder in messages. Both the search
 * text here and the directory name in create_private_dir_all's error go through
 * path_to_text_lossy, so a path with invalid bytes still matches.
 */
#include "storage/database/mask_path.hpp"

#include <cstdint>

#include "base/util/text.hpp"

namespace zarvi {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at `i`, or 0. On 0, `bad` is the length of
// the maximal prefix of a well-formed sequence (at least 1), which becomes one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t i, std::size_t& bad) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
    const std::uint8_t lead = byte(i);
    bad = 1;
    if (lead < 0x80) return 1;
    std::size_t need = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        // The narrower second byte rules out overlong forms after E0 and surrogates (U+D800 to
        // U+DFFF) after ED. The F0 and F4 limits below do the same for overlong forms and values
        // above U+10FFFF.
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        const std::uint8_t b = byte(i + k);
        const std::uint8_t min = k == 1 ? lo : 0x80;
        const std::uint8_t max = k == 1 ? hi : 0xBF;
        if (b < min || b > max) return 0;
        // E4 BD followed by "A" fails at k = 2 with bad = 2, so the two bytes become one
        // replacement character and "A" is read afresh.
        bad = k + 1;
    }
    return need + 1;
}

}  // namespace

std::string path_to_text_lossy(const std::filesystem::path& path) {
    const std::string& raw = path.native();
    std::string out;
    out.reserve(raw.size());
    std::size_t i = 0;
    while (i < raw.size()) {
        std::size_t bad = 1;
        const std::size_t len = utf8_sequence(raw, i, bad);
        if (len == 0) {
            out.append(replacement_character);
            // bad is at least 1, so the loop moves forward even on invalid input.
            i += bad;
        } else {
            out.append(raw, i, len);
            i += len;
        }
    }
    return out;
}

std::string mask_path(std::string_view message, const std::filesystem::path& path, std::string_view placeholder) {
    const std::string text = path_to_text_lossy(path);
    if (text.empty()) return std::string(message);
    return text::replace_all(message, text, placeholder);
}

}  // namespace zarvi
