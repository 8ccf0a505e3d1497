#pragma once

#include <cstdint>
#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zarvi::language {

// A naive Bayes model over the letter n-grams (one to four letters, words padded by a
// space) of the languages written in Latin or Cyrillic letters: the table's languages and
// their neighbours. CLD2 needs more text than a few words to tell these apart; this model
// was trained for texts of a word or a few (bench/detect/train_short_text_model.py).
class ShortTextLanguageModel {
public:
    // The model built into the program; built once, then read by any number of threads.
    static const ShortTextLanguageModel& built_in();

    // The most likely language (ISO 639-3), or none for a text without letters.
    [[nodiscard]] std::optional<std::string_view> classify(std::string_view text) const;

    // Whether the model has the language (ISO 639-3).
    [[nodiscard]] bool knows(std::string_view language) const;

private:
    ShortTextLanguageModel();

    std::vector<std::string_view> languages_;
    // Scores are negated log-probabilities (scaled): row r holds every language's score
    // for n-gram r, the language's score for unseen n-grams where it never showed it.
    std::unordered_map<std::uint64_t, std::uint32_t> rows_;
    std::vector<std::uint8_t> scores_;
    std::vector<std::uint8_t> unseen_;
    std::vector<std::uint32_t> priors_;  // what a language's score starts from
};

}  // namespace zarvi::language
