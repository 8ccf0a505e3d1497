#include "engine/language/short_text_language_model.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <unordered_map>

namespace zarvi::language {
namespace {

struct LanguageEntry {
    std::string_view language;
    std::int32_t prior;
    std::int32_t unseen;
    // N-grams, each as its UTF-8 bytes, its score as the character '0' + score, and '|'.
    std::string_view grams;
};

// Not constexpr: measuring the long literals at compile time exceeds the constexpr limits.
const LanguageEntry entries[] = {
#include "engine/language/short_text_language_model.inc"
};
static_assert(std::size(entries) <= ShortTextLanguageModel::max_languages);

constexpr bool is_ascii_letter(UChar32 c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// An n-gram of up to four letters as one key: each letter's index in the model's alphabet,
// eight bits each, the newest lowest.
constexpr std::uint32_t push(std::uint32_t key, std::uint8_t letter) { return key << 8 | letter; }

constexpr std::uint8_t outside_alphabet = 0xFF;

constexpr bool gram_outside_alphabet(std::uint32_t key) {
    for (; key != 0; key >>= 8) {
        if ((key & 0xFF) == outside_alphabet) return true;
    }
    return false;
}

// The slot a key hashes to (Fibonacci hashing: the high bits of the product).
constexpr std::size_t hash_slot(std::uint32_t key, unsigned shift) {
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ULL) >> shift);
}

// Calls `visit` with the key of every n-gram (one to four code points) of the text's
// words, each lower-cased and padded by one space on both sides; a lone space is no
// n-gram. `index` gives a lower-case letter's (or the space's) index in the alphabet.
template <typename Index, typename Visit>
void for_each_gram(std::string_view text, Index&& index, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    std::uint32_t window = 0;  // the indices of the last letters of the padded word, newest lowest
    int seen = 0;              // how many of them belong to this word
    auto step = [&](UChar32 c) {
        const std::uint8_t letter = index(c);
        std::uint32_t key = letter;
        if (c != ' ') visit(key);
        for (int n = 2; n <= 4 && n <= seen + 1; ++n) {
            key |= (window >> (8 * (n - 2)) & 0xFF) << (8 * (n - 1));
            visit(key);
        }
        window = push(window, letter);
        ++seen;
    };
    bool in_word = false;
    for (std::int64_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        // ASCII letters need no look-up in the character database.
        const bool letter = c >= 0 && (c < 0x80 ? is_ascii_letter(c) : u_isalpha(c) != 0);
        if (letter && !in_word) {
            seen = 0;
            step(' ');
        }
        if (letter) {
            step(c < 0x80 ? (c | 0x20) : u_tolower(c));
        } else if (in_word) {
            step(' ');
        }
        in_word = letter;
    }
    if (in_word) step(' ');
}

}  // namespace

ShortTextLanguageModel::ShortTextLanguageModel() {
    for (const auto& entry : entries) {
        languages_.push_back(entry.language);
        priors_.push_back(entry.prior);
        unseen_.push_back(entry.unseen);
    }
    // The alphabet: the space and the letters from 1 up; a letter that no n-gram holds (or
    // that finds no room) is outside it, and no key of the table holds that index.
    letter_index_.assign(0x10000, outside_alphabet);
    std::uint8_t letters = 0;
    auto add_letter = [&](UChar32 c) -> std::uint8_t {
        if (c < 0 || c > 0xFFFF) return outside_alphabet;
        auto& index = letter_index_[static_cast<std::size_t>(c)];
        if (index == outside_alphabet && letters + 1 < outside_alphabet) index = ++letters;
        return index;
    };
    add_letter(' ');
    // Each n-gram's entries, gathered language by language.
    std::unordered_map<std::uint32_t, std::vector<std::uint16_t>> rows;
    for (std::size_t l = 0; l < languages_.size(); ++l) {
        const std::string_view grams = entries[l].grams;
        for (std::size_t at = 0; at < grams.size();) {
            const std::size_t end = grams.find('|', at);
            const std::string_view gram = grams.substr(at, end - at - 1);
            const int score = grams[end - 1] - '0';
            at = end + 1;
            std::uint32_t key = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(gram.data());
            const std::int64_t length = static_cast<std::int64_t>(gram.size());
            for (std::int64_t i = 0; i < length;) {
                UChar32 c = 0;
                U8_NEXT(bytes, i, length, c);
                key = push(key, add_letter(c));
            }
            if (gram_outside_alphabet(key)) continue;
            const int gain = unseen_[l] - score;
            if (gain > 0) rows[key].push_back(static_cast<std::uint16_t>(l << 8 | std::min(gain, 255)));
        }
    }
    // A table at most three fifths full keeps probe sequences short.
    unsigned bits = 4;
    while ((std::size_t{1} << bits) * 3 < 5 * rows.size()) ++bits;
    slot_shift_ = 64 - bits;
    const std::size_t slots = std::size_t{1} << bits;
    std::vector<std::uint32_t> keys(slots, 0);
    std::vector<const std::vector<std::uint16_t>*> slot_rows(slots, nullptr);
    for (const auto& [key, row] : rows) {
        std::size_t slot = hash_slot(key, slot_shift_);
        while (keys[slot] != 0) slot = (slot + 1) & (slots - 1);
        keys[slot] = key;
        slot_rows[slot] = &row;
    }
    slots_.reserve(slots + 1);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        slots_.push_back({keys[slot], static_cast<std::uint32_t>(entries_.size())});
        if (slot_rows[slot]) entries_.insert(entries_.end(), slot_rows[slot]->begin(), slot_rows[slot]->end());
    }
    slots_.push_back({0, static_cast<std::uint32_t>(entries_.size())});
}

const ShortTextLanguageModel& ShortTextLanguageModel::built_in() {
    static const ShortTextLanguageModel model;
    return model;
}

bool ShortTextLanguageModel::knows(std::string_view language) const {
    return std::find(languages_.begin(), languages_.end(), language) != languages_.end();
}

std::optional<std::size_t> ShortTextLanguageModel::slot_of(std::uint32_t key) const {
    const std::size_t mask = slots_.size() - 2;  // the last slot only closes the entries
    for (std::size_t slot = hash_slot(key, slot_shift_);; slot = (slot + 1) & mask) {
        if (slots_[slot].key == key) return slot;
        if (slots_[slot].key == 0) return std::nullopt;
    }
}

std::optional<ShortTextLanguageModel::Guess> ShortTextLanguageModel::classify(std::string_view text) const {
    // gains[l]: how much less than its unseen score language l scored over the n-grams
    // found; every found n-gram costs each language its unseen score less that gain.
    std::array<std::int32_t, max_languages> gains{};
    std::int32_t found = 0;
    bool any = false;
    const auto index = [this](UChar32 c) { return c <= 0xFFFF ? letter_index_[static_cast<std::size_t>(c)] : outside_alphabet; };
    for_each_gram(text, index, [&](std::uint32_t key) {
        any = true;
        // An n-gram no language showed (one with a letter outside the alphabet among them)
        // tells nothing.
        const auto slot = slot_of(key);
        if (!slot) return;
        ++found;
        for (std::uint32_t e = slots_[*slot].first; e < slots_[*slot + 1].first; ++e) {
            gains[entries_[e] >> 8] += entries_[e] & 0xFF;
        }
    });
    if (!any) return std::nullopt;
    std::size_t best = 0;
    std::int64_t best_score = 0;
    for (std::size_t l = 0; l < languages_.size(); ++l) {
        const std::int64_t score = std::int64_t{priors_[l]} + std::int64_t{found} * unseen_[l] - gains[l];
        if (l == 0 || score < best_score) {
            best = l;
            best_score = score;
        }
    }
    // Per n-gram (in the model's units), texts of the model's languages score mostly 20.5
    // to 22.5, those of the languages it lacks that are no near kin of its own (Swahili,
    // Welsh, Breton, Xhosa, Uzbek, Maltese, ...) 22.6 and more in 95 of 100 texts;
    // measured on catalogue text of neither the model nor the evaluation set.
    constexpr std::int64_t familiar_tenths_per_gram = 225;
    const bool familiar = found > 0 && 10 * (best_score - priors_[best]) <= familiar_tenths_per_gram * found;
    return Guess{languages_[best], familiar};
}

}  // namespace zarvi::language
