// Server-sent-event decoding throughput: the client's SseDecoder over one stream file,
// read in pieces of a given size. bench/run-decoder-bench.sh runs it beside the npm
// package eventsource-parser on the same file and prints the ratio.
//
//     decoder_bench generate FILE [MB]   writes the stream (24 MB unless told)
//     decoder_bench FILE [PIECE...]      decodes it (1024 and 16384 bytes unless told)
//
// For each piece size it prints one line:
//     RESULT cpp <piece> <MB/s median of 7> <MB/s best of 7> <events> <hash of the event data>
// The hash is FNV-1a 64 over every event's data followed by one 0x00 byte.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai/streaming.hpp"

namespace {

std::string json_escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A chat-completions stream as services send it: mostly one-line JSON events with mixed
// Chinese and English pieces, with comments, event names, ids, CR LF line ends and a few
// events of several data lines among them. Nothing that the two decoders read
// differently (a lone CR, a data field without a colon, an unterminated last event).
std::string generate(std::size_t target) {
    static const char* const pieces[] = {"你好", "，世界", " the quick brown fox", "翻译结果", " jumps over",
                                          "的", " lazy dog.", "。", "数据流", " streaming", "Grüße", " — ", "日本語"};
    std::mt19937 random(42);
    std::string out;
    out.reserve(target + 4096);
    for (std::uint64_t n = 0; out.size() < target; ++n) {
        const char* eol = random() % 5 == 0 ? "\r\n" : "\n";
        const auto kind = random() % 100;
        if (kind < 3) {
            out += std::string(": keep-alive") + eol;
            continue;
        }
        if (kind < 6) {
            out += std::string("event: ping") + eol + "data: {\"type\":\"ping\"}" + eol + eol;
            continue;
        }
        if (kind < 9) {
            out += "id: " + std::to_string(n) + eol + "data: first line" + eol + "data:  second, indented" + eol +
                   "data: {\"n\":" + std::to_string(n) + "}" + eol + eol;
            continue;
        }
        std::string content;
        const auto count = 1 + random() % 4;
        for (unsigned i = 0; i < count; ++i) content += pieces[random() % std::size(pieces)];
        out += "data: {\"id\":\"chatcmpl-" + std::to_string(n) +
               "\",\"object\":\"chat.completion.chunk\",\"created\":1700000000,\"model\":\"gpt-4.1-mini\","
               "\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
               json_escaped(content) + "\"},\"finish_reason\":null}]}" + eol + eol;
    }
    out += "data: [DONE]\n\n";
    return out;
}

struct Tally {
    std::size_t events = 0;
    std::size_t bytes = 0;
};

// One decode of the whole stream; with `hash`, the FNV-1a of the events too.
Tally decode(std::string_view stream, std::size_t piece, std::uint64_t* hash) {
    zarvi::ai::SseDecoder decoder;
    Tally tally;
    const auto on_event = [&](std::string_view event) -> std::expected<void, zarvi::ai::ProviderError> {
        ++tally.events;
        tally.bytes += event.size();
        if (hash != nullptr) {
            for (unsigned char c : event) *hash = (*hash ^ c) * 1099511628211ULL;
            *hash = (*hash ^ 0) * 1099511628211ULL;
        }
        return {};
    };
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        if (!decoder.feed(stream.substr(at, piece), on_event)) {
            std::fprintf(stderr, "decoding failed\n");
            std::exit(1);
        }
    }
    const auto rest = decoder.finish().value();
    for (const auto& event : rest) (void)on_event(event);
    return tally;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string_view(argv[1]) == "generate") {
        const double mb = argc >= 4 ? std::atof(argv[3]) : 24.0;
        const auto stream = generate(static_cast<std::size_t>(mb * 1e6));
        std::ofstream(argv[2], std::ios::binary).write(stream.data(), static_cast<std::streamsize>(stream.size()));
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: decoder_bench generate FILE [MB] | decoder_bench FILE [PIECE...]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::size_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<std::size_t>(std::atol(argv[i])));
    if (sizes.empty()) sizes = {1024, 16384};

    for (const auto piece : sizes) {
        std::uint64_t hash = 1469598103934665603ULL;
        const Tally checked = decode(stream, piece, &hash);
        std::vector<double> rates;
        for (int run = 0; run < 7; ++run) {
            const auto start = std::chrono::steady_clock::now();
            const Tally tally = decode(stream, piece, nullptr);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (tally.events != checked.events) return 1;
            rates.push_back(static_cast<double>(stream.size()) / 1e6 / seconds);
        }
        std::sort(rates.begin(), rates.end());
        std::printf("RESULT cpp %zu %.1f %.1f %zu %016llx\n", piece, rates[rates.size() / 2], rates.back(),
                    checked.events, static_cast<unsigned long long>(hash));
    }
    return 0;
}
