#include "engine/language/cyrillic_word_endings.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace zarvi::language {
namespace {

// Whether a word, by its last three letters (newest last, 0 where the word is shorter) and
// its length, ends so.
bool ending_they_lack(const std::array<UChar32, 3>& last, int letters) {
    if (last[2] == U'ь') return letters >= 2;
    if (last[1] == U'у' && last[2] == U'ю') return letters >= 3;
    if (last[1] == U'о' && last[2] == U'е' && letters >= 4) {
        switch (last[0]) {
            case U'к': case U'м': case U'в': case U'л': case U'п':
            case U'а': case U'е': case U'и': case U'о': case U'у': case U'ы': case U'э': case U'ю': case U'я':
                return false;
            default:
                return last[0] >= 0x430 && last[0] <= 0x44F;  // а to я
        }
    }
    return false;
}

}  // namespace

bool has_ending_bulgarian_and_macedonian_lack(std::string_view text) {
    // Every ending has a letter between а and я, which UTF-8 writes from a lead byte 0xD0 or
    // 0xD1: a text without one needs no look at its words.
    if (std::none_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xFE) == 0xD0; })) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    std::array<UChar32, 3> last{};
    int letters = 0;
    for (std::int64_t i = 0; i <= length;) {
        UChar32 c = 0;
        if (i < length) {
            U8_NEXT(bytes, i, length, c);
        } else {
            ++i;  // the end of the text ends its last word
        }
        // Cyrillic letters and ASCII need no look-up in the character database.
        const bool cyrillic_letter = (c >= 0x400 && c < 0x482) || (c >= 0x48A && c < 0x530);
        const bool letter = cyrillic_letter || (c >= 0x80 ? u_isalpha(c) != 0 : c >= 0 && (c | 0x20) >= 'a' && (c | 0x20) <= 'z');
        if (letter) {
            // Only а to я matter below: their capitals are А to Я.
            last = {last[1], last[2], c >= 0x410 && c < 0x430 ? c + 0x20 : c};
            ++letters;
            continue;
        }
        if (letters > 0 && ending_they_lack(last, letters)) return true;
        last = {};
        letters = 0;
    }
    return false;
}

}  // namespace zarvi::language
