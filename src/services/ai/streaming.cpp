/*
 * Turns a streamed response body into server-sent events or JSON values. Chunks enter
 * LineSplitter, which holds back the unfinished line; complete lines go on to
 * SseDecoder::push_lines or parse_ndjson_lines. Both paths need a finish call once the body has
 * ended, or a last line without LF is lost. Failures come back as ProviderError values, JSON parse
 * exceptions included.
 */
#include "services/ai/streaming.hpp"

#include <algorithm>

#include "util/text.hpp"
#include "util/utf8.hpp"

namespace zarvi::ai {
namespace {

std::expected<std::string, ProviderError> decode_line(std::string_view bytes) {
    if (auto error = utf8::validate(bytes)) {
        return std::unexpected(ProviderError::parse_error("流式响应包含无效 UTF-8: " + error->describe()));
    }
    return std::string(bytes);
}

}  // namespace

std::expected<std::vector<std::string>, ProviderError> LineSplitter::push(std::string_view chunk) {
    buffer_.append(chunk);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        // The search skips bytes that earlier calls found free of LF, so a long line in many
        // chunks is not rescanned. With "ab" held, scanned_ is 2; a chunk of "c", LF, "d" gives
        // the line "abc" and leaves "d" with scanned_ at 1.
        const auto lf = buffer_.find('\n', std::max(start, scanned_));
        if (lf == std::string::npos) break;
        std::string_view line(buffer_.data() + start, lf - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        auto text = decode_line(line);
        if (!text) {
            // The bad line is removed so that the next push starts behind it. scanned_ returns to
            // 0 because the bytes left may already contain LFs.
            buffer_.erase(0, lf + 1);
            scanned_ = 0;
            return std::unexpected(text.error());
        }
        lines.push_back(std::move(*text));
        start = lf + 1;
    }
    buffer_.erase(0, start);
    scanned_ = buffer_.size();
    return lines;
}

std::expected<std::optional<std::string>, ProviderError> LineSplitter::finish() {
    if (buffer_.empty()) return std::optional<std::string>();
    std::string rest;
    // Emptied before decoding, so the splitter is reset even when the line turns out not to be
    // UTF-8.
    rest.swap(buffer_);
    scanned_ = 0;
    std::string_view line(rest);
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto text = decode_line(line);
    if (!text) return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

std::expected<std::vector<std::string>, ProviderError> SseDecoder::push(std::string_view chunk) {
    auto lines = lines_.push(chunk);
    if (!lines) return std::unexpected(lines.error());
    return push_lines(*lines);
}

std::vector<std::string> SseDecoder::push_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> events;
    for (const auto& line : lines) {
        if (line.empty()) {
            // A blank line closes an event, but only if data was collected; repeated blank lines
            // give no empty events. The lines "data: a", "data:b" and a blank one give "a", LF,
            // "b". A bare "data:" counts as data and gives an empty string.
            if (!data_lines_.empty()) {
                std::string event = std::move(data_lines_.front());
                for (std::size_t i = 1; i < data_lines_.size(); ++i) {
                    event += '\n';
                    event += data_lines_[i];
                }
                events.push_back(std::move(event));
                data_lines_.clear();
            }
            continue;
        }
        if (line.starts_with("data:")) {
            std::string_view value(line);
            value.remove_prefix(5);
            // Only one space belongs to the field syntax; further ones are part of the value.
            if (value.starts_with(' ')) value.remove_prefix(1);
            data_lines_.emplace_back(value);
        }
    }
    return events;
}

std::expected<std::vector<std::string>, ProviderError> SseDecoder::finish() {
    auto last = lines_.finish();
    if (!last) return std::unexpected(last.error());
    std::vector<std::string> events;
    if (*last) events = push_lines({std::move(**last)});
    // An added blank line closes the event that the body left open, through the same path as a
    // real one.
    if (!data_lines_.empty()) {
        auto closing = push_lines({std::string()});
        events.insert(events.end(), closing.begin(), closing.end());
    }
    return events;
}

std::expected<std::optional<nlohmann::json>, ProviderError> parse_ndjson_line(std::string_view line) {
    if (text::is_blank(line)) return std::optional<nlohmann::json>();
    try {
        return std::optional<nlohmann::json>(nlohmann::json::parse(line));
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(ProviderError::parse_error(std::string("NDJSON 帧解析失败: ") + e.what()));
    }
}

std::expected<std::vector<nlohmann::json>, ProviderError> parse_ndjson_lines(const std::vector<std::string>& lines) {
    std::vector<nlohmann::json> values;
    for (const auto& line : lines) {
        auto value = parse_ndjson_line(line);
        if (!value) return std::unexpected(value.error());
        // Tests the optional, not the JSON value, so a line holding null or false is kept.
        if (*value) values.push_back(std::move(**value));
    }
    return values;
}

std::expected<std::vector<nlohmann::json>, ProviderError> finish_ndjson(LineSplitter& splitter) {
    auto last = splitter.finish();
    if (!last) return std::unexpected(last.error());
    if (!*last) return std::vector<nlohmann::json>();
    return parse_ndjson_lines({std::move(**last)});
}

}  // namespace zarvi::ai
