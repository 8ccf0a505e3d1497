#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/ai/provider_error.hpp"

namespace zarvi::ai {

// Cuts a body that arrives in chunks of any size into lines (LF, with one CR before it
// dropped). A line is decoded as UTF-8 only once it is complete, so a character split
// across chunks comes out whole.
class LineSplitter {
public:
    // The lines this chunk completes, in order; a line that is not UTF-8 fails the call.
    std::expected<std::vector<std::string>, ProviderError> push(std::string_view chunk);
    // The unfinished last line, if any; empties the buffer.
    std::expected<std::optional<std::string>, ProviderError> finish();

private:
    std::string buffer_;
    std::size_t scanned_ = 0;  // no LF before this offset of buffer_
};

// Server-sent events: the values of an event's "data:" lines, joined by LF. Event names,
// ids, retry fields and comments are dropped.
class SseDecoder {
public:
    // LineSplitter::push of the chunk, then push_lines.
    std::expected<std::vector<std::string>, ProviderError> push(std::string_view chunk);
    std::vector<std::string> push_lines(const std::vector<std::string>& lines);
    // The events still held at the end of the body, also one the server never closed.
    std::expected<std::vector<std::string>, ProviderError> finish();

private:
    LineSplitter lines_;
    std::vector<std::string> data_lines_;
};

// Newline-delimited JSON. A blank line gives none.
std::expected<std::optional<nlohmann::json>, ProviderError> parse_ndjson_line(std::string_view line);
// The values of the non-blank lines; the first bad line fails the whole batch.
std::expected<std::vector<nlohmann::json>, ProviderError> parse_ndjson_lines(const std::vector<std::string>& lines);
// The value of the unfinished last line, if it holds one.
std::expected<std::vector<nlohmann::json>, ProviderError> finish_ndjson(LineSplitter& splitter);

}  // namespace zarvi::ai
