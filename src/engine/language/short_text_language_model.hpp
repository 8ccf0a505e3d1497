#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace zarvi::language {

// A naive Bayes model over the letter n-grams (two to four letters, words padded by a
// space) and the frequent words of the languages written in Latin or Cyrillic letters:
// the table's languages and their neighbours. CLD2 needs more text than a few words to tell these apart; this model
// was trained for texts of a word or a few (bench/detect/train_short_text_model.py).
class ShortTextLanguageModel {
public:
    // The most languages a model holds: a classification keeps its scores on the stack.
    static constexpr std::size_t max_languages = 64;

    // The model built into the program: read-only arrays laid out by the trainer and embedded
    // as they are, so that nothing is built at run time; read by any number of threads.
    static const ShortTextLanguageModel& built_in();

    struct Guess {
        std::string_view language;  // the most likely language (ISO 639-3)
        // Whether the text's n-grams score, per n-gram, as well as the model's own languages'
        // texts of a few words and more do. A text in a language the model lacks (Swahili,
        // Welsh, ...) mostly does not: its guess is only the nearest of the model's languages.
        bool familiar = false;
        // The most likely language by the text alone, without the priors that hold back the
        // languages outside the program's table: where it differs from `language`, the text
        // fits such a language better, and only its prior kept it from winning.
        std::string_view likeliest_by_text;
        // How far the next language's score is behind `language`'s, in the model's units.
        std::int64_t margin = 0;
    };
    struct Options {
        // `favoured`'s score is lowered by `favour` (in the model's units: an n-gram a
        // language never showed costs it some 40).
        std::string_view favoured;
        std::int32_t favour = 0;
        // Where set, the prior of every language that has one (the neighbours outside the
        // program's table) instead of the model's own: for tuning it without a new model.
        std::optional<std::int32_t> neighbour_prior;
        // Languages that are no answer for the text, beside those that do not write one of
        // its letters (unless that leaves none).
        std::span<const std::string_view> ruled_out;
    };
    // The guess for a text; none for a text without letters.
    [[nodiscard]] std::optional<Guess> classify(std::string_view text) const { return classify(text, Options{}); }
    [[nodiscard]] std::optional<Guess> classify(std::string_view text, const Options& options) const;

    // Whether the model has the language (ISO 639-3).
    [[nodiscard]] bool knows(std::string_view language) const;

private:
    // Reads the arrays of a laid-out model (bench/detect/short_text_model_layout.py).
    explicit ShortTextLanguageModel(const unsigned char* layout);

    std::vector<std::string_view> languages_;
    // Scores are negated log-probabilities (scaled): a language's total starts from its
    // prior, and every n-gram that some language showed adds the language's score for it.
    std::vector<std::int32_t> priors_;
    std::vector<std::int32_t> unseen_;  // the score of an n-gram the language never showed
    // A letter's index in the model's alphabet by code point (0xFF: in no n-gram).
    std::span<const std::uint8_t> letter_index_;
    // By letter index, the languages that may write the letter, one bit each.
    std::span<const std::uint64_t> letter_languages_;
    // The n-grams in an open-addressing table with linear probing: a slot holds an n-gram's
    // key (0 for an empty slot, which no n-gram's key is) and where its gains are. N-grams
    // that many languages showed have a dense row of gains, one per language (`where`: the
    // row's index << 8); the others a run of entries (`where`: the run's start << 8 | its
    // length, never 0).
    // The key in two halves keeps a slot at twelve bytes instead of sixteen.
    struct Slot {
        std::uint32_t key_low;
        std::uint32_t key_high;
        std::uint32_t where;
        [[nodiscard]] std::uint64_t key() const { return std::uint64_t{key_high} << 32 | key_low; }
    };
    std::span<const Slot> slots_;
    unsigned slot_shift_ = 0;
    // Each entry: the language's index in the high byte and, in the low byte, how much less
    // than its unseen score the language scores for the n-gram.
    std::span<const std::uint16_t> entries_;
    // One cache line of gains per n-gram.
    struct alignas(64) DenseRow {
        std::uint8_t gain[max_languages];
    };
    std::span<const DenseRow> dense_;
};

}  // namespace zarvi::language
