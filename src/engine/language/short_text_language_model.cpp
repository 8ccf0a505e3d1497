#include "engine/language/short_text_language_model.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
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

// An n-gram of two to four letters as one key: each letter's index in the model's alphabet,
// eight bits each, the newest lowest.
constexpr std::uint32_t push(std::uint32_t key, std::uint8_t letter) { return key << 8 | letter; }

constexpr std::uint8_t outside_alphabet = 0xFF;

// A whole word of four letters or more has a key of its own beside its n-grams: a hash
// of its letters' indices (FNV-1a), with the top bit set, which no n-gram's key has.
constexpr std::uint64_t word_start = 0xCBF29CE484222325ULL;
constexpr std::uint64_t extend_word(std::uint64_t hash, std::uint8_t letter) { return (hash ^ letter) * 0x100000001B3ULL; }
constexpr std::uint64_t word_key(std::uint64_t hash) { return hash | 1ULL << 63; }
constexpr bool is_word_key(std::uint64_t key) { return (key >> 63) != 0; }
constexpr int word_from_letters = 4;

// N-grams that this many languages or more showed keep a dense row of every language's
// gain; rarer ones list only the languages that showed them.
constexpr std::size_t dense_from = 12;
// Dense rows added up in 16 bits: this many rows of gains of at most 255 fit.
constexpr std::size_t dense_batch = 65535 / 255;

// The slot a key hashes to (Fibonacci hashing: the high bits of the product).
constexpr std::size_t hash_slot(std::uint64_t key, unsigned shift) {
    return static_cast<std::size_t>(((key ^ key >> 32) * 0x9E3779B97F4A7C15ULL) >> shift);
}

// Calls `visit` with the key of every n-gram (two to four code points) of the text's
// words, each lower-cased and padded by one space on both sides, and with the key of
// every word of four letters or more; single letters are no part of the model. `index`
// gives a lower-case letter's (or the space's) index in the alphabet.
template <typename Index, typename Visit>
void for_each_gram(std::string_view text, Index&& index, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    std::uint32_t window = 0;  // the indices of the last letters of the padded word, newest lowest
    int seen = 0;              // how many of them belong to this word
    std::uint64_t word = word_start;
    auto step = [&](UChar32 c) {
        const std::uint8_t letter = index(c);
        std::uint32_t key = letter;
        for (int n = 2; n <= 4 && n <= seen + 1; ++n) {
            key |= (window >> (8 * (n - 2)) & 0xFF) << (8 * (n - 1));
            visit(std::uint64_t{key});
        }
        window = push(window, letter);
        if (c != ' ') {
            word = extend_word(word, letter);
        } else if (seen > word_from_letters) {  // the closing space after the padding and the letters
            visit(word_key(word));
        }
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
            word = word_start;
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
    std::unordered_map<std::uint64_t, std::vector<std::uint16_t>> rows;
    for (std::size_t l = 0; l < languages_.size(); ++l) {
        const std::string_view grams = entries[l].grams;
        for (std::size_t at = 0; at < grams.size();) {
            const std::size_t end = grams.find('|', at);
            const std::string_view gram = grams.substr(at, end - at - 1);
            const int score = grams[end - 1] - '0';
            at = end + 1;
            // A padded word longer than any n-gram is a word's key.
            std::uint32_t gram_key = 0;
            std::uint64_t word = word_start;
            bool outside = false;
            int symbols = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(gram.data());
            const std::int64_t length = static_cast<std::int64_t>(gram.size());
            for (std::int64_t i = 0; i < length; ++symbols) {
                UChar32 c = 0;
                U8_NEXT(bytes, i, length, c);
                const std::uint8_t letter = add_letter(c);
                outside = outside || letter == outside_alphabet;
                gram_key = push(gram_key, letter);
                if (c != ' ') word = extend_word(word, letter);
            }
            if (outside) continue;
            const std::uint64_t key = symbols > 4 ? word_key(word) : gram_key;
            const int gain = unseen_[l] - score;
            if (gain > 0) rows[key].push_back(static_cast<std::uint16_t>(l << 8 | std::min(gain, 255)));
        }
    }
    // A table at most three fifths full keeps probe sequences short.
    unsigned bits = 4;
    while ((std::size_t{1} << bits) * 3 < 5 * rows.size()) ++bits;
    slot_shift_ = 64 - bits;
    const std::size_t slots = std::size_t{1} << bits;
    slots_.assign(slots, Slot{0, 0, 0});
    for (const auto& [key, row] : rows) {
        std::size_t slot = hash_slot(key, slot_shift_);
        while (slots_[slot].key() != 0) slot = (slot + 1) & (slots - 1);
        std::uint32_t where = 0;
        // Words stay in runs: the measure of familiarity tells them apart from n-grams.
        if (row.size() >= dense_from && !is_word_key(key)) {
            where = static_cast<std::uint32_t>(dense_.size()) << 8;
            auto& dense = dense_.emplace_back();
            for (const std::uint16_t entry : row) dense.gain[entry >> 8] = static_cast<std::uint8_t>(entry & 0xFF);
        } else {
            where = static_cast<std::uint32_t>(entries_.size()) << 8 | static_cast<std::uint32_t>(row.size());
            entries_.insert(entries_.end(), row.begin(), row.end());
        }
        slots_[slot] = {static_cast<std::uint32_t>(key), static_cast<std::uint32_t>(key >> 32), where};
    }
}

const ShortTextLanguageModel& ShortTextLanguageModel::built_in() {
    static const ShortTextLanguageModel model;
    return model;
}

bool ShortTextLanguageModel::knows(std::string_view language) const {
    return std::find(languages_.begin(), languages_.end(), language) != languages_.end();
}

std::optional<ShortTextLanguageModel::Guess> ShortTextLanguageModel::classify(std::string_view text) const {
    // gains[l]: how much less than its unseen score language l scored over the n-grams
    // found; every found n-gram costs each language its unseen score less that gain.
    std::array<std::int32_t, max_languages> gains{};
    // The part of `gains` that whole words brought, and how many of them were found: the
    // measure of familiarity counts n-grams alone.
    std::array<std::int32_t, max_languages> word_gains{};
    std::int32_t found_words = 0;
    // The dense rows' gains, added up in 16 bits (which the compiler adds many at a time)
    // and moved into `gains` before they could overflow.
    std::array<std::uint16_t, max_languages> dense_gains{};
    std::size_t dense_added = 0;
    std::int32_t found = 0;
    bool any = false;
    // The table is larger than the caches, so nearly every look-up misses them: the keys
    // are looked up a batch at a time, each step prefetching for the next, so that the
    // misses of a batch overlap instead of following one another.
    constexpr std::size_t batch = 64;
    std::array<std::uint64_t, batch> keys;
    std::array<std::uint32_t, batch> where;
    std::array<bool, batch> word;
    std::size_t pending = 0;
    const std::size_t mask = slots_.size() - 1;
    const auto look_up = [&] {
        for (std::size_t i = 0; i < pending; ++i) __builtin_prefetch(&slots_[hash_slot(keys[i], slot_shift_)]);
        std::size_t hits = 0;
        for (std::size_t i = 0; i < pending; ++i) {
            // An n-gram no language showed (one with a letter outside the alphabet among
            // them) tells nothing.
            for (std::size_t slot = hash_slot(keys[i], slot_shift_);; slot = (slot + 1) & mask) {
                if (slots_[slot].key() == keys[i]) {
                    const std::uint32_t at = slots_[slot].where;
                    __builtin_prefetch((at & 0xFF) != 0 ? static_cast<const void*>(&entries_[at >> 8]) : &dense_[at >> 8]);
                    word[hits] = is_word_key(keys[i]);
                    where[hits++] = at;
                    break;
                }
                if (slots_[slot].key() == 0) break;
            }
        }
        found += static_cast<std::int32_t>(hits);
        for (std::size_t i = 0; i < hits; ++i) {
            const std::uint32_t at = where[i];
            if ((at & 0xFF) != 0) {
                const auto run = std::span(entries_).subspan(at >> 8, at & 0xFF);
                for (const std::uint16_t entry : run) gains[entry >> 8] += entry & 0xFF;
                if (word[i]) {
                    ++found_words;
                    for (const std::uint16_t entry : run) word_gains[entry >> 8] += entry & 0xFF;
                }
                continue;
            }
            // A copy of the row: bytes may alias the sums, which would keep the compiler
            // from adding many at a time.
            std::array<std::uint8_t, max_languages> row;
            std::memcpy(row.data(), dense_[at >> 8].gain, row.size());
            for (std::size_t l = 0; l < max_languages; ++l) dense_gains[l] = static_cast<std::uint16_t>(dense_gains[l] + row[l]);
            if (++dense_added == dense_batch) {
                for (std::size_t l = 0; l < max_languages; ++l) gains[l] += dense_gains[l];
                dense_gains = {};
                dense_added = 0;
            }
        }
        pending = 0;
    };
    const auto index = [this](UChar32 c) { return c <= 0xFFFF ? letter_index_[static_cast<std::size_t>(c)] : outside_alphabet; };
    for_each_gram(text, index, [&](std::uint64_t key) {
        any = true;
        keys[pending++] = key;
        if (pending == batch) look_up();
    });
    look_up();
    for (std::size_t l = 0; l < max_languages; ++l) gains[l] += dense_gains[l];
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
    // Per n-gram (in the model's units, words aside), texts of 12 characters in the model's
    // languages score 23.0 at the median and 25.5 at the 90th percentile; texts of 40
    // characters in languages it lacks that are no near kin of its own (Welsh, Breton,
    // Xhosa, Uzbek, Maltese, Zulu, Kurdish, Walloon, ...) 24.1 and more in 95 of 100
    // texts. Measured on training domains held out of the model and on catalogues of the
    // languages it lacks, not on the evaluation set.
    constexpr std::int64_t familiar_tenths_per_gram = 245;
    const std::int64_t grams_found = found - found_words;
    const std::int64_t grams_score = grams_found * unseen_[best] - (gains[best] - word_gains[best]);
    const bool familiar = grams_found > 0 && 10 * grams_score <= familiar_tenths_per_gram * grams_found;
    return Guess{languages_[best], familiar};
}

}  // namespace zarvi::language
