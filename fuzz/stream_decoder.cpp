// The stream decoder on a provider's reply body cut into chunks of the size the first
// byte gives. The second byte's low bit picks the format: server-sent events or NDJSON.
// A body that decodes in one piece must decode to the same values in any chunking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai/streaming.hpp"

namespace {

using zarvi::ai::LineSplitter;
using zarvi::ai::SseDecoder;

std::optional<std::vector<std::string>> sse_events(std::string_view body, std::size_t chunk) {
    SseDecoder decoder;
    std::vector<std::string> events;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        auto batch = decoder.push(body.substr(at, chunk));
        if (!batch) return std::nullopt;
        events.insert(events.end(), batch->begin(), batch->end());
    }
    auto rest = decoder.finish();
    if (!rest) return std::nullopt;
    events.insert(events.end(), rest->begin(), rest->end());
    return events;
}

std::optional<std::vector<std::string>> ndjson_values(std::string_view body, std::size_t chunk) {
    LineSplitter splitter;
    std::vector<std::string> values;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        auto lines = splitter.push(body.substr(at, chunk));
        if (!lines) return std::nullopt;
        auto parsed = zarvi::ai::parse_ndjson_lines(*lines);
        if (!parsed) return std::nullopt;
        for (const auto& value : *parsed) values.push_back(value.dump());
    }
    auto rest = zarvi::ai::finish_ndjson(splitter);
    if (!rest) return std::nullopt;
    for (const auto& value : *rest) values.push_back(value.dump());
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t chunk = data[0] == 0 ? 1 : data[0];
    const bool ndjson = (data[1] & 1) != 0;
    const std::string_view body(reinterpret_cast<const char*>(data + 2), size - 2);

    auto decode = ndjson ? ndjson_values : sse_events;
    const auto whole = decode(body, body.size() == 0 ? 1 : body.size());
    const auto chunked = decode(body, chunk);
    if (whole && chunked != whole) std::abort();  // the chunking changed what was decoded
    return 0;
}
