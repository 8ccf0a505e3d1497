// Source-language detection on the evaluation set (bench/detect/eval_set.tsv, made by
// bench/detect/make_eval_set.py from Debian's translated message catalogues): share of
// samples whose detected language maps to the expected short code, per sample length and
// per language, for the program's detector, raw CLD2 and the npm package franc (run by
// node in the same invocation), then the time of one detection at each length, and the
// time of the first detection after a process start beside the 100th's.
//
// Usage: detect_bench [eval_set.tsv]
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

#include "engine/language/cld2_language_detector.hpp"
#include "engine/language/language_detector.hpp"
#include "engine/language/language_pair.hpp"
#include "machine_load.hpp"

#ifndef ZARVI_DETECT_BENCH_DIR
#define ZARVI_DETECT_BENCH_DIR "bench/detect"
#endif

namespace {

using Clock = std::chrono::steady_clock;

struct Sample {
    std::string expected;
    int length;
    std::string locale;
    std::string text;
};

constexpr std::array lengths{12, 40, 160};
constexpr std::array<const char*, 3> names{"ours", "cld2", "franc"};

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
        samples.push_back({field[0], std::stoi(field[1]), field[2], field[3]});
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
            const int length = std::stoi(line.substr(4, space - 4));
            const auto l = static_cast<std::size_t>(std::find(lengths.begin(), lengths.end(), length) - lengths.begin());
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

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--first-detection") return first_detection();
    const std::string set = argc > 1 ? argv[1] : std::string(ZARVI_DETECT_BENCH_DIR) + "/eval_set.tsv";
    const auto samples = read_set(set);
    const zarvi::language::Cld2LanguageDetector cld2;
    const auto& ours = zarvi::language::default_language_detector();
    const auto franc = run_franc(set, samples.size());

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

    // right[d][locale][length index], total[locale][length index]
    std::map<std::string, std::array<std::array<int, 3>, 3>> right;
    std::map<std::string, std::array<int, 3>> total;
    std::array<std::array<int, 3>, 3> right_all{};
    std::array<int, 3> total_all{};
    std::map<std::string, int> confusions;  // ours at 12 characters
    std::vector<std::string> locales;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const Sample& s = samples[i];
        const auto l = static_cast<std::size_t>(std::find(lengths.begin(), lengths.end(), s.length) - lengths.begin());
        if (l == lengths.size()) continue;
        if (!total.contains(s.locale)) locales.push_back(s.locale);
        ++total[s.locale][l];
        ++total_all[l];
        for (std::size_t d = 0; d < detectors; ++d) {
            const bool ok = answers[d][i] == s.expected;
            right[s.locale][d][l] += ok;
            right_all[d][l] += ok;
        }
        if (l == 0 && answers[0][i] != s.expected) ++confusions[s.expected + " -> " + answers[0][i] + " (" + ours_iso[i] + ")"];
    }

    print_machine_load();
    std::printf("detect_bench: %zu samples, %zu catalogue languages, set %s\n", samples.size(), locales.size(),
                set.c_str());
    if (!franc) std::printf("franc: not run (node or the package is missing)\n");
    std::printf("\naccuracy per length (targets 90 %% / 97 %% / 99.5 %%)\n%-8s", "");
    for (int length : lengths) std::printf("  %10d ch", length);
    std::printf("\n");
    for (std::size_t d = 0; d < detectors; ++d) {
        std::printf("%-8s", names[d]);
        for (std::size_t l = 0; l < lengths.size(); ++l) std::printf("  %11.2f%%", 100.0 * right_all[d][l] / total_all[l]);
        std::printf("\n");
    }

    std::printf("\naccuracy per language (%%), columns ours / cld2 / franc at 12, 40 and 160 characters\n");
    std::printf("%-7s %-6s %5s", "locale", "code", "n");
    for (int length : lengths) std::printf(" |  %3d: ours  cld2 franc", length);
    std::printf("\n");
    for (const auto& locale : locales) {
        const Sample* first = nullptr;
        for (const auto& s : samples) {
            if (s.locale == locale) {
                first = &s;
                break;
            }
        }
        std::printf("%-7s %-6s %5d", locale.c_str(), first->expected.c_str(), total[locale][0]);
        for (std::size_t l = 0; l < lengths.size(); ++l) {
            std::printf(" |      ");
            for (std::size_t d = 0; d < 3; ++d) {
                if (d < detectors) {
                    std::printf(" %5.1f", 100.0 * right[locale][d][l] / total[locale][l]);
                } else {
                    std::printf("     -");
                }
            }
        }
        std::printf("\n");
    }

    std::vector<std::pair<int, std::string>> worst;
    for (const auto& [what, n] : confusions) worst.emplace_back(n, what);
    std::sort(worst.rbegin(), worst.rend());
    std::printf("\nmost frequent mistakes of ours at 12 characters (expected -> answered (detected ISO 639-3)):");
    for (std::size_t i = 0; i < worst.size() && i < 12; ++i) std::printf("%s %s ×%d", i ? "," : "", worst[i].second.c_str(), worst[i].first);
    std::printf("\n");

    std::printf("\ntime per detection over every sample of a length, median of 7 rounds (target at 160: < 20 us)\n");
    for (std::size_t l = 0; l < lengths.size(); ++l) {
        std::vector<const Sample*> texts;
        for (const auto& s : samples) {
            if (s.length == lengths[l]) texts.push_back(&s);
        }
        std::printf("%3d characters: ours %6.2f us, cld2 %6.2f us", lengths[l], time_per_detection(ours, texts),
                    time_per_detection(cld2, texts));
        if (franc) std::printf(", franc %7.2f us", franc->us[l]);
        std::printf("\n");
    }
    print_first_detection();
    return 0;
}
