// Source-language detection on two evaluation sets from separate sources:
// - bench/detect/eval_set.tsv ("catalogue"), made by bench/detect/make_eval_set.py from the
//   catalogue domains of Debian's translated message catalogues that the short-text model's
//   training does not read: samples of 12, 40 and 160 characters;
// - bench/detect/cache/text_set.tsv ("manual", "fortune", "wordlist"), made by
//   bench/detect/make_text_set.py from Debian's translated manual pages, fortune-cookie
//   collections and spelling dictionaries, which neither training nor tuning reads: one
//   word, two words, three to five words, and 12, 40 and 160 characters; built on the first
//   run.
// For each source and length: the share of samples whose detected language maps to the
// expected short code, for the program's detector, raw CLD2 and the npm package franc (run
// by node in the same invocation), per language too; then the time of one detection at each
// length, and the time of the first detection after a process start beside the 100th's.
//
// With --tune, it instead scores the detector's settings (AlphabetDetectorTuning)
// over a grid on the tuning set, bench/detect/cache/tune_set.tsv, which the same script
// makes from other documents and dictionaries than the evaluation's.
//
// Usage: detect_bench [SET.tsv ...]
//        detect_bench --tune [TUNE.tsv]   (accuracy on the tuning set for each setting)
//        detect_bench --first-detection   (one process's first and 100th detection, in us)

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/language/alphabet_language_detector.hpp"
#include "engine/language/cld2_language_detector.hpp"
#include "engine/language/language_detector.hpp"
#include "engine/language/language_pair.hpp"
#include "engine/language/script_aware_language_detector.hpp"
#include "machine_load.hpp"

#ifndef ZARVI_DETECT_BENCH_DIR
#define ZARVI_DETECT_BENCH_DIR "bench/detect"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    std::string expected;
    std::string length;  // "1w", "2w", "3-5w", "12", "40" or "160"
    std::string source;  // "catalogue", "manual", "fortune"
    std::string locale;
    std::string text;
};

// The rows' order; a set holds some of them.
constexpr std::array<std::string_view, 6> lengths{"1w", "2w", "3-5w", "12", "40", "160"};
constexpr std::array<const char*, 3> names{"ours", "cld2", "franc"};

std::size_t length_index(std::string_view length) {
    return static_cast<std::size_t>(std::find(lengths.begin(), lengths.end(), length) - lengths.begin());
}

std::vector<Sample> read_set(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::vector<Sample> samples;
    for (std::string line; std::getline(in, line);) {
        std::array<std::string, 4> field;
        std::size_t start = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t tab = line.find('\t', start);
            field[i] = line.substr(start, tab - start);
            start = tab + 1;
        }
        field[3] = line.substr(start);
        // "<source>:<locale>", or a bare locale: the catalogue set.
        const std::size_t colon = field[2].find(':');
        std::string source = colon == std::string::npos ? "catalogue" : field[2].substr(0, colon);
        std::string locale = colon == std::string::npos ? field[2] : field[2].substr(colon + 1);
        if (length_index(field[1]) < lengths.size()) {
            samples.push_back({field[0], field[1], std::move(source), std::move(locale), field[3]});
        }
    }
    return samples;
}

struct FrancRun {
    std::vector<std::string> answers;  // one per sample
    std::array<double, lengths.size()> us{};  // microseconds per detection, by length
};

// franc's answers and times; none when node or the package is missing.
std::optional<FrancRun> run_franc(const std::string& set, std::size_t count) {
    const std::string dir = ZARVI_DETECT_BENCH_DIR;
    if (std::system(("test -d '" + dir + "/node_modules/franc' || npm ci --silent --prefix '" + dir + "' >&2").c_str()) != 0) {
        return std::nullopt;
    }
    FILE* pipe = ::popen(("node '" + dir + "/franc_eval.mjs' '" + set + "'").c_str(), "r");
    if (!pipe) return std::nullopt;
    FrancRun run;
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe)) {
        std::string line(buffer.data());
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (line.starts_with("#us ")) {  // "#us <length> <microseconds>"
            const std::size_t space = line.find(' ', 4);
            const auto l = length_index(line.substr(4, space - 4));
            if (l < lengths.size()) run.us[l] = std::stod(line.substr(space + 1));
        } else {
            run.answers.push_back(line);
        }
    }
    if (::pclose(pipe) != 0 || run.answers.size() != count) return std::nullopt;
    return run;
}

std::string code_of(const std::optional<std::string>& iso) {
    return zarvi::language::source_code_for(iso ? std::optional<std::string_view>(*iso) : std::nullopt);
}

// Microseconds per detection: the median of several rounds over the texts, so that a
// round slowed by other work on the machine does not count.
double time_per_detection(const zarvi::language::LanguageDetector& detector, const std::vector<const Sample*>& texts) {
    constexpr int rounds = 7;
    std::size_t sink = 0;
    std::vector<double> per_detection;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        for (const Sample* s : texts) sink += detector.detect(s->text).value_or("").size();
        per_detection.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() /
                                static_cast<double>(texts.size()));
    }
    if (sink == 0) std::puts("");
    std::sort(per_detection.begin(), per_detection.end());
    return per_detection[rounds / 2];
}

// Short texts of several scripts, as a user copies them, taken in turn.
constexpr std::array<const char*, 8> first_texts{"Hello world", "Datei öffnen", "Открыть файл", "Mở tệp tin",
                                                   "Bonjour", "حفظ الملف", "Thank you", "Zapisz plik"};

// In a process that has detected nothing yet: the first detection, then 98 more, then the
// 100th, each timed alone.
int first_detection() {
    const auto& detector = zarvi::language::default_language_detector();
    double first = 0;
    double hundredth = 0;
    std::size_t sink = 0;
    for (int n = 1; n <= 100; ++n) {
        const auto start = Clock::now();
        sink += detector.detect(first_texts[static_cast<std::size_t>(n - 1) % first_texts.size()]).value_or("").size();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        if (n == 1) first = us;
        if (n == 100) hundredth = us;
    }
    std::printf("%.2f %.2f %zu\n", first, hundredth, sink);
    return 0;
}

// Runs the first-detection case in fresh processes and prints min / median / max.
void print_first_detection() {
    constexpr int starts = 15;
    std::vector<double> firsts;
    std::vector<double> hundredths;
    std::array<char, 4096> self{};
    if (::readlink("/proc/self/exe", self.data(), self.size() - 1) <= 0) return;
    const std::string command = "'" + std::string(self.data()) + "' --first-detection";
    for (int i = 0; i < starts; ++i) {
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe) return;
        double first = 0;
        double hundredth = 0;
        std::size_t sink = 0;
        const bool read = std::fscanf(pipe, "%lf %lf %zu", &first, &hundredth, &sink) == 3;
        if (::pclose(pipe) != 0 || !read) return;
        firsts.push_back(first);
        hundredths.push_back(hundredth);
    }
    std::sort(firsts.begin(), firsts.end());
    std::sort(hundredths.begin(), hundredths.end());
    std::printf("\nfirst detection after a process start (%d starts, min / median / max): first %.1f / %.1f / %.1f us, "
                "100th %.1f / %.1f / %.1f us\n",
                starts, firsts.front(), firsts[firsts.size() / 2], firsts.back(), hundredths.front(),
                hundredths[hundredths.size() / 2], hundredths.back());
}

// The second evaluation set ("text") or the tuning set ("tune"), built by their script on the
// first run (it fetches Debian packages).
std::string text_set(const std::string& which) {
    const std::string dir = ZARVI_DETECT_BENCH_DIR;
    const std::string text = dir + "/cache/text_set.tsv";
    const std::string tune = dir + "/cache/tune_set.tsv";
    if (std::ifstream(text) && std::ifstream(tune)) return which == "tune" ? tune : text;
    std::fprintf(stderr, "detect_bench: building %s and %s (fetches Debian packages, a few minutes)\n", text.c_str(),
                 tune.c_str());
    if (std::system(("python3 '" + dir + "/make_text_set.py' '" + text + "' '" + tune + "' >&2").c_str()) != 0) return "";
    return which == "tune" ? tune : text;
}

// The tuning set's accuracy for a grid of the detector's settings: the mean over its cells
// (source, language and length), so that every language counts alike, and that mean over
// the table's languages and over the others apart.
int tune(const std::string& set) {
    using zarvi::language::AlphabetDetectorTuning;
    using zarvi::language::AlphabetLanguageDetector;
    const auto samples = read_set(set);
    const zarvi::language::Cld2LanguageDetector cld2;
    print_machine_load();
    std::printf("detect_bench --tune: %zu samples from %s\nmean accuracy over cells (%%): all / table languages / "
                "outside the table\n",
                samples.size(), set.c_str());
    constexpr std::array<std::int32_t, 11> favours{0, 10, 15, 20, 25, 30, 36, 43, 60, 86, 129};
    constexpr std::array<std::int32_t, 9> priors{0, 5, 10, 15, 20, 30, 45, 60, 90};
    std::printf("%-8s", "favour");
    for (const auto prior : priors) std::printf("   prior %-14d", prior);
    std::printf("\n");
    for (const auto favour : favours) {
        std::printf("%-8d", favour);
        for (const auto prior : priors) {
            AlphabetDetectorTuning tuning;
            tuning.cld2_favour = favour;
            tuning.neighbour_prior = prior;
            const AlphabetLanguageDetector alphabets(cld2, tuning);
            const zarvi::language::ScriptAwareLanguageDetector detector(alphabets);
            struct Cell {
                int right = 0;
                int total = 0;
                bool outside = false;  // a language outside the table, which expects "en"
            };
            std::map<std::string, Cell> cells;
            for (const Sample& s : samples) {
                auto& cell = cells[s.source + ":" + s.locale + ":" + s.length];
                cell.right += code_of(detector.detect(s.text)) == s.expected;
                ++cell.total;
                cell.outside = s.expected == "en" && s.locale != "en";
            }
            // Per kind of cell (in the table, outside): the sum of shares and the count of cells.
            std::array<std::pair<double, int>, 2> kinds{};
            for (const auto& [key, cell] : cells) {
                kinds[cell.outside].first += 100.0 * cell.right / cell.total;
                ++kinds[cell.outside].second;
            }
            const double all = (kinds[0].first + kinds[1].first) / (kinds[0].second + kinds[1].second);
            std::printf("  %5.2f %5.2f %5.2f   ", all, kinds[0].first / std::max(1, kinds[0].second),
                        kinds[1].first / std::max(1, kinds[1].second));
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}

// All sets in one file, for franc.
std::string joined(const std::vector<std::string>& sets) {
    char path[] = "/tmp/zarvi-detect-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return "";
    ::close(fd);
    std::ofstream out(path);
    for (const auto& set : sets) out << std::ifstream(set).rdbuf();
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--first-detection") return first_detection();
    if (argc > 1 && std::string_view(argv[1]) == "--tune") {
        const std::string set = argc > 2 ? argv[2] : text_set("tune");
        return set.empty() ? 1 : tune(set);
    }
    std::vector<std::string> sets(argv + 1, argv + argc);
    if (sets.empty()) {
        sets.push_back(std::string(ZARVI_DETECT_BENCH_DIR) + "/eval_set.tsv");
        if (auto second = text_set("text"); !second.empty()) sets.push_back(second);
    }
    std::vector<Sample> samples;
    for (const auto& set : sets) {
        auto more = read_set(set);
        samples.insert(samples.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    const zarvi::language::Cld2LanguageDetector cld2;
    const auto& ours = zarvi::language::default_language_detector();
    const std::string all = joined(sets);
    const auto franc = all.empty() ? std::nullopt : run_franc(all, samples.size());
    if (!all.empty()) std::remove(all.c_str());

    // answers[d][i]: detector d's short code for sample i; ours_iso[i]: our ISO 639-3 answer,
    // which tells apart the languages outside the table (all of them "en").
    std::array<std::vector<std::string>, 3> answers;
    std::vector<std::string> ours_iso;
    for (const Sample& s : samples) {
        const auto detected = ours.detect(s.text);
        ours_iso.push_back(detected.value_or("none"));
        answers[0].push_back(code_of(detected));
        answers[1].push_back(code_of(cld2.detect(s.text)));
    }
    if (franc) {
        for (const auto& iso : franc->answers) answers[2].push_back(code_of(iso == "und" ? std::nullopt : std::optional(iso)));
    }
    const std::size_t detectors = franc ? 3 : 2;

    // By source, and by source and locale: right[d][length], total[length].
    struct Counts {
        std::array<std::array<int, lengths.size()>, 3> right{};
        std::array<int, lengths.size()> total{};
        std::string expected;
    };
    std::vector<std::string> sources;
    std::map<std::string, Counts> by_source;
    std::map<std::string, std::vector<std::string>> locales;  // by source, in the sets' order
    std::map<std::string, Counts> by_locale;                  // "<source>:<locale>"
    std::map<std::string, std::map<std::string, int>> confusions;  // ours, by length: "expected -> answered"
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        const std::size_t l = length_index(s.length);
        if (!by_source.contains(s.source)) sources.push_back(s.source);
        const std::string key = s.source + ":" + s.locale;
        if (!by_locale.contains(key)) locales[s.source].push_back(s.locale);
        for (Counts* counts : {&by_source[s.source], &by_locale[key]}) {
            ++counts->total[l];
            counts->expected = s.expected;
            for (std::size_t d = 0; d < detectors; ++d) counts->right[d][l] += answers[d][i] == s.expected;
        }
        if (answers[0][i] != s.expected) ++confusions[s.length][s.expected + " -> " + answers[0][i] + " (" + ours_iso[i] + ")"];
    }

    print_machine_load();
    std::printf("detect_bench: %zu samples from", samples.size());
    for (const auto& set : sets) std::printf(" %s", set.c_str());
    std::printf("\n");
    if (!franc) std::printf("franc: not run (node or the package is missing)\n");

    const auto share = [](int right, int total) { return total ? 100.0 * right / total : 0.0; };
    std::printf("\naccuracy by source and length (%%), ours / cld2 / franc\n%-10s %-5s %6s  %7s %7s %7s\n", "source",
                "len", "n", "ours", "cld2", "franc");
    for (const auto& source : sources) {
        const Counts& c = by_source[source];
        for (std::size_t l = 0; l < lengths.size(); ++l) {
            if (c.total[l] == 0) continue;
            std::printf("%-10s %-5s %6d ", source.c_str(), std::string(lengths[l]).c_str(), c.total[l]);
            for (std::size_t d = 0; d < 3; ++d) {
                if (d < detectors) {
                    std::printf(" %7.2f", share(c.right[d][l], c.total[l]));
                } else {
                    std::printf("       -");
                }
            }
            std::printf("\n");
        }
    }

    std::printf("\naccuracy per language (%%), ours / cld2 / franc at each length of the source\n");
    for (const auto& source : sources) {
        const Counts& whole = by_source[source];
        std::printf("%-10s %-6s", source.c_str(), "code");
        for (std::size_t l = 0; l < lengths.size(); ++l) {
            if (whole.total[l]) std::printf(" | %5s: ours  cld2 franc", std::string(lengths[l]).c_str());
        }
        std::printf("\n");
        for (const auto& locale : locales[source]) {
            const Counts& c = by_locale[source + ":" + locale];
            std::printf("%-10s %-6s", locale.c_str(), c.expected.c_str());
            for (std::size_t l = 0; l < lengths.size(); ++l) {
                if (whole.total[l] == 0) continue;
                std::printf(" |       ");
                for (std::size_t d = 0; d < 3; ++d) {
                    if (d < detectors && c.total[l]) {
                        std::printf(" %5.1f", share(c.right[d][l], c.total[l]));
                    } else {
                        std::printf("     -");
                    }
                }
            }
            std::printf("\n");
        }
    }

    std::printf("\nmost frequent mistakes of ours (expected -> answered (detected ISO 639-3)), by length:\n");
    for (const auto length : lengths) {
        const auto found = confusions.find(std::string(length));
        if (found == confusions.end()) continue;
        std::vector<std::pair<int, std::string>> worst;
        for (const auto& [what, n] : found->second) worst.emplace_back(n, what);
        std::sort(worst.rbegin(), worst.rend());
        std::printf("%5s:", std::string(length).c_str());
        for (std::size_t i = 0; i < worst.size() && i < 10; ++i) std::printf("%s %s ×%d", i ? "," : "", worst[i].second.c_str(), worst[i].first);
        std::printf("\n");
    }

    std::printf("\ntime per detection over every sample of a length, median of 7 rounds (target at 160: < 20 us)\n");
    for (std::size_t l = 0; l < lengths.size(); ++l) {
        std::vector<const Sample*> texts;
        for (const auto& s : samples) {
            if (s.length == lengths[l]) texts.push_back(&s);
        }
        if (texts.empty()) continue;
        std::printf("%5s: ours %6.2f us, cld2 %6.2f us", std::string(lengths[l]).c_str(), time_per_detection(ours, texts),
                    time_per_detection(cld2, texts));
        if (franc) std::printf(", franc %7.2f us", franc->us[l]);
        std::printf("\n");
    }
    print_first_detection();
    return 0;
}
