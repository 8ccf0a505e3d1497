// Strict argument parsing of 1 MiB arguments, with and without repeated members: the
// time of one parse (min / median / max of several) and the extra memory it needed at
// its peak, counted by a global allocator hook. Target: under 50 ms and under 8 MiB.
//
//     build/bench/json_reader_bench

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <malloc.h>

#include "base/util/json_reader.hpp"

namespace {

std::atomic<long long> live_bytes{0};
std::atomic<long long> peak_bytes{0};

void note_allocation(std::size_t size) {
    const long long now = live_bytes.fetch_add(static_cast<long long>(size)) + static_cast<long long>(size);
    long long peak = peak_bytes.load();
    while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Every allocation of the program goes through these; the usable size of the block is
// what is counted, so that delete needs no size.
void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    note_allocation(malloc_usable_size(p));
    return p;
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    live_bytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

constexpr std::size_t mib = 1024 * 1024;

// A translation request whose text fills the argument: the common large argument.
std::string large_text_argument() {
    std::string text;
    while (text.size() < mib - 200) text += "The quick brown fox jumps over the lazy dog. ";
    return R"({"request":{"text":")" + text + R"(","sourceLang":"auto","targetLang":"zh-CN"},"requestId":"r-1"})";
}

// Many small distinct members in nested records.
std::string many_members_argument() {
    std::string out = R"({"requestId":"r-1","items":[)";
    for (int i = 0; out.size() < mib - 64; ++i) {
        if (i > 0) out += ',';
        out += R"({"id":)" + std::to_string(i) + R"(,"name":"item )" + std::to_string(i) + R"(","on":true})";
    }
    return out + "]}";
}

// The shape that was quadratic: a member repeated many times at the bottom of deep nesting.
std::string deep_repeats_argument() {
    constexpr int depth = 100'000;
    std::string out = R"({"requestId":"r-1","x":)";
    out.append(depth, '[');
    out += R"({"k":0)";
    while (out.size() < mib - depth - 8) out += R"(,"k":0)";
    out += '}';
    out.append(depth, ']');
    return out + "}";
}

// Every member of the outermost object given twice.
std::string shallow_repeats_argument() {
    std::string out = R"({"requestId":"r-1")";
    while (out.size() < mib - 32) out += R"(,"requestId":"r-1")";
    return out + "}";
}

struct Figures {
    double min_ms = 0, median_ms = 0, max_ms = 0;
    double peak_mib = 0;   // the most held at once during the parse, the value included
    double value_mib = 0;  // what the parsed value holds once the parse is over
};

// `parse` keeps its result alive until `drop` is called, so that the value's own size can
// be told apart from what the parse needed on the way.
Figures measure(const std::function<void()>& parse, const std::function<void()>& drop) {
    std::vector<double> times;
    long long peak = 0;
    long long value = 0;
    for (int run = 0; run < 7; ++run) {
        const long long before = live_bytes.load();
        peak_bytes.store(before);
        const auto start = std::chrono::steady_clock::now();
        parse();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        times.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
        peak = std::max(peak, peak_bytes.load() - before);
        value = std::max(value, live_bytes.load() - before);
        drop();
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back(), static_cast<double>(peak) / mib,
            static_cast<double>(value) / mib};
}

}  // namespace

int main() {
    using namespace zarvi::json_reader;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"no repeats: one large text", large_text_argument()},
        {"no repeats: many small members", many_members_argument()},
        {"repeats: deep nesting, one key many times", deep_repeats_argument()},
        {"repeats: outermost key many times", shallow_repeats_argument()},
    };
    std::printf("%-44s %-20s %8s %9s %8s %9s %9s %9s\n", "argument (1 MiB)", "reader", "min ms", "median ms",
                "max ms", "peak MiB", "value MiB", "extra MiB");
    bool within = true;
    for (const auto& c : cases) {
        std::optional<Read<Json>> strict;
        std::optional<Read<ParsedJson>> noting;
        const struct {
            const char* name;
            std::function<void()> parse;
            std::function<void()> drop;
        } readers[] = {
            {"parse_strict", [&] { strict.emplace(parse_strict(c.text)); }, [&] { strict.reset(); }},
            {"dispatcher (noting)", [&] { noting.emplace(parse_noting_duplicates(c.text)); }, [&] { noting.reset(); }},
        };
        for (const auto& reader : readers) {
            const auto f = measure(reader.parse, reader.drop);
            const double extra = f.peak_mib - f.value_mib;
            std::printf("%-44s %-20s %8.2f %9.2f %8.2f %9.2f %9.2f %9.2f\n", c.name, reader.name, f.min_ms,
                        f.median_ms, f.max_ms, f.peak_mib, f.value_mib, extra);
            within = within && f.median_ms < 50 && extra < 8;
        }
    }
    std::printf("each argument %.2f MiB; extra = peak - value (what the reader needs beyond the value it returns)\n",
                static_cast<double>(cases[0].text.size()) / mib);
    std::printf("target: median under 50 ms and extra under 8 MiB: %s\n", within ? "met" : "NOT met");
    return 0;
}
