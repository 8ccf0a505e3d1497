#include "engine/language/short_text_language_model.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <limits>

namespace zarvi::language {
namespace {

struct LanguageEntry {
    std::string_view language;
    int prior;
    int unseen;
    // N-grams, each as its UTF-8 bytes, its score as the character '0' + score, and '|'.
    std::string_view grams;
};

// Not constexpr: measuring the long literals at compile time exceeds the constexpr limits.
const LanguageEntry entries[] = {
#include "engine/language/short_text_language_model.inc"
};

// An n-gram of up to four code points of the Basic Multilingual Plane as one key, 16 bits
// each; letters beyond it are no part of any model n-gram.
constexpr std::uint64_t push(std::uint64_t key, UChar32 c) {
    return (key << 16) | static_cast<std::uint64_t>(c <= 0xFFFF ? c : 0xFFFF);
}

// Calls `visit` with the key of every n-gram (one to four code points) of the text's
// words, each lower-cased and padded by one space on both sides; a lone space is no
// n-gram.
template <typename Visit>
void for_each_gram(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    std::array<UChar32, 3> window{};  // the last code points of the padded word, newest last
    int seen = 0;                     // how many of them belong to this word
    auto step = [&](UChar32 c) {
        std::uint64_t key = 0;
        for (int n = 1; n <= 4 && n <= seen + 1; ++n) {
            key = n == 1 ? push(0, c) : key | (static_cast<std::uint64_t>(window[3 - (n - 1)]) << (16 * (n - 1)));
            if (n == 1 && c == ' ') continue;
            visit(key);
        }
        window = {window[1], window[2], c <= 0xFFFF ? c : 0xFFFF};
        ++seen;
    };
    bool in_word = false;
    for (std::int64_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        const bool letter = c >= 0 && u_isalpha(c);
        if (letter && !in_word) {
            seen = 0;
            step(' ');
        }
        if (letter) {
            step(u_tolower(c));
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
        priors_.push_back(static_cast<std::uint32_t>(entry.prior));
        unseen_.push_back(static_cast<std::uint8_t>(entry.unseen));
    }
    const std::size_t count = languages_.size();
    for (std::size_t l = 0; l < count; ++l) {
        const std::string_view grams = entries[l].grams;
        for (std::size_t at = 0; at < grams.size();) {
            const std::size_t end = grams.find('|', at);
            const std::string_view gram = grams.substr(at, end - at - 1);
            const auto score = static_cast<std::uint8_t>(grams[end - 1] - '0');
            at = end + 1;
            std::uint64_t key = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(gram.data());
            const std::int64_t length = static_cast<std::int64_t>(gram.size());
            for (std::int64_t i = 0; i < length;) {
                UChar32 c = 0;
                U8_NEXT(bytes, i, length, c);
                key = push(key, c);
            }
            auto [row, added] = rows_.try_emplace(key, static_cast<std::uint32_t>(rows_.size()));
            if (added) scores_.insert(scores_.end(), unseen_.begin(), unseen_.end());
            scores_[row->second * count + l] = score;
        }
    }
}

const ShortTextLanguageModel& ShortTextLanguageModel::built_in() {
    static const ShortTextLanguageModel model;
    return model;
}

bool ShortTextLanguageModel::knows(std::string_view language) const {
    return std::find(languages_.begin(), languages_.end(), language) != languages_.end();
}

std::optional<std::string_view> ShortTextLanguageModel::classify(std::string_view text) const {
    const std::size_t count = languages_.size();
    std::vector<std::uint32_t> totals(priors_);
    bool any = false;
    for_each_gram(text, [&](std::uint64_t key) {
        any = true;
        const auto row = rows_.find(key);
        if (row == rows_.end()) return;  // no language showed it: it tells nothing
        const std::uint8_t* scores = &scores_[row->second * count];
        for (std::size_t l = 0; l < count; ++l) totals[l] += scores[l];
    });
    if (!any) return std::nullopt;
    std::size_t best = 0;
    for (std::size_t l = 1; l < count; ++l) {
        if (totals[l] < totals[best]) best = l;
    }
    return languages_[best];
}

}  // namespace zarvi::language
