#include "engine/language/short_text_language_model.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>

namespace zarvi::language {
namespace {

// The laid-out model (short_text_language_model_data.cpp).
extern "C" const unsigned char zarvi_short_text_model[];

// The file's header and language records (bench/detect/short_text_model_layout.py).
struct LayoutHeader {
    char magic[4];
    std::uint32_t version, languages, slot_bits, slots, entries, dense;
    std::uint32_t languages_at, letter_index_at, letter_languages_at, slots_at, entries_at, dense_at;
};
struct LanguageRecord {
    char code[8];
    std::int32_t prior;
    std::int32_t unseen;
};
constexpr std::uint32_t layout_version = 1;

constexpr bool is_ascii_letter(UChar32 c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

// The keys and the hash below are those the layout was made with
// (bench/detect/short_text_model_layout.py): change them together.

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

ShortTextLanguageModel::ShortTextLanguageModel(const unsigned char* layout) {
    LayoutHeader header;
    std::memcpy(&header, layout, sizeof header);
    // The layout and this reader change together; a stale file is a build fault, not input.
    if (std::memcmp(header.magic, "ZSTM", 4) != 0 || header.version != layout_version ||
        header.languages > max_languages) {
        std::abort();
    }
    // The arrays sit at 64-byte boundaries of a 64-byte aligned block, as their types need.
    const auto* records = reinterpret_cast<const LanguageRecord*>(layout + header.languages_at);
    for (std::size_t l = 0; l < header.languages; ++l) {
        languages_.emplace_back(records[l].code, ::strnlen(records[l].code, sizeof records[l].code));
        priors_.push_back(records[l].prior);
        unseen_.push_back(records[l].unseen);
    }
    letter_index_ = {layout + header.letter_index_at, 0x10000};
    letter_languages_ = {reinterpret_cast<const std::uint64_t*>(layout + header.letter_languages_at), 256};
    slots_ = {reinterpret_cast<const Slot*>(layout + header.slots_at), header.slots};
    slot_shift_ = 64 - header.slot_bits;
    entries_ = {reinterpret_cast<const std::uint16_t*>(layout + header.entries_at), header.entries};
    dense_ = {reinterpret_cast<const DenseRow*>(layout + header.dense_at), header.dense};
}

const ShortTextLanguageModel& ShortTextLanguageModel::built_in() {
    static const ShortTextLanguageModel model(zarvi_short_text_model);
    return model;
}

bool ShortTextLanguageModel::knows(std::string_view language) const {
    return std::find(languages_.begin(), languages_.end(), language) != languages_.end();
}

std::optional<ShortTextLanguageModel::Guess> ShortTextLanguageModel::classify(std::string_view text,
                                                                             const Options& options) const {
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
    // The languages that write every letter of the text (only Cyrillic letters rule any out).
    std::uint64_t writers = ~std::uint64_t{0};
    const auto index = [this, &writers](UChar32 c) {
        const std::uint8_t letter = c <= 0xFFFF ? letter_index_[static_cast<std::size_t>(c)] : outside_alphabet;
        writers &= letter_languages_[letter];
        return letter;
    };
    for_each_gram(text, index, [&](std::uint64_t key) {
        any = true;
        keys[pending++] = key;
        if (pending == batch) look_up();
    });
    look_up();
    for (std::size_t l = 0; l < max_languages; ++l) gains[l] += dense_gains[l];
    if (!any) return std::nullopt;
    // A language that does not write one of the text's letters is no answer (Serbian ј is
    // not Russian), unless no language writes them all.
    const std::uint64_t all = languages_.size() == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << languages_.size()) - 1;
    if ((writers & all) == 0) writers = all;
    // Languages ruled out by the caller, unless that leaves none.
    std::uint64_t left = writers;
    for (const std::string_view language : options.ruled_out) {
        const auto at = std::find(languages_.begin(), languages_.end(), language);
        if (at != languages_.end()) left &= ~(std::uint64_t{1} << (at - languages_.begin()));
    }
    if ((left & all) != 0) writers = left;
    std::size_t best = languages_.size();
    std::size_t likeliest = languages_.size();
    std::int64_t best_score = 0;
    std::int64_t runner_up_score = INT64_MAX;
    std::int64_t likeliest_score = 0;
    for (std::size_t l = 0; l < languages_.size(); ++l) {
        if ((writers >> l & 1) == 0) continue;
        const std::int64_t evidence =
            std::int64_t{found} * unseen_[l] - gains[l] - (languages_[l] == options.favoured ? options.favour : 0);
        const std::int32_t prior = priors_[l] != 0 ? options.neighbour_prior.value_or(priors_[l]) : 0;
        const std::int64_t score = std::int64_t{prior} + evidence;
        if (best == languages_.size() || score < best_score) {
            if (best != languages_.size()) runner_up_score = best_score;
            best = l;
            best_score = score;
        } else if (score < runner_up_score) {
            runner_up_score = score;
        }
        if (likeliest == languages_.size() || evidence < likeliest_score) {
            likeliest = l;
            likeliest_score = evidence;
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
    return Guess{languages_[best], familiar, languages_[likeliest], runner_up_score - best_score};
}

}  // namespace zarvi::language
