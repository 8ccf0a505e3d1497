/*
 * Cuts a streamed response body into lines, groups lines into server-sent events and reads
 * newline-delimited JSON. A chunk goes through LineSplitter::feed, which checks its complete lines
 * and hands them on as views; SseDecoder::take_line gathers their data until a blank line closes
 * the event. The push and finish calls that return vectors copy those views, so their results
 * outlive the chunk. What a chunk leaves unfinished is held for the next one, so chunks must
 * arrive in body order and finish must follow the last.
 */
#include "engine/ai/streaming.hpp"

#include <algorithm>
#include <cstring>

#include "base/util/text.hpp"
#include "base/util/utf8.hpp"

namespace zarvi::ai {
namespace {

ProviderError invalid_utf8_error(const utf8::Utf8Error& error) {
    return ProviderError::parse_error("流式响应包含无效 UTF-8: " + error.describe());
}

std::string_view without_cr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The error of the first line that is not UTF-8, for a span known to hold one.
ProviderError first_invalid_line(std::string_view first, std::string_view middle) {
    if (auto error = utf8::validate(without_cr(first))) return invalid_utf8_error(*error);
    // Every line in `middle` ends in LF, so find_lf finds one each round. For "a\nbc\n" `start`
    // goes 0, 2, 5, and 5 is the size, which ends the loop.
    for (std::size_t start = 0; start < middle.size();) {
        const std::size_t lf = detail::find_lf(middle, start);
        if (auto error = utf8::validate(without_cr(middle.substr(start, lf - start)))) {
            return invalid_utf8_error(*error);
        }
        start = lf + 1;
    }
    return ProviderError::parse_error("流式响应包含无效 UTF-8");  // not reached: the span held an error
}

}  // namespace

namespace detail {

std::size_t find_lf(std::string_view s, std::size_t from) {
    // Past the end, `s.size() - from` would wrap round to a huge length for memchr.
    if (from >= s.size()) return std::string_view::npos;
    const void* at = std::memchr(s.data() + from, '\n', s.size() - from);
    return at == nullptr ? std::string_view::npos : static_cast<std::size_t>(static_cast<const char*>(at) - s.data());
}

}  // namespace detail

ProviderError line_too_long_error(std::size_t limit) {
    return ProviderError::request_failed("服务商响应中的单行数据超过 " + std::to_string(limit) + " 字节，已停止接收");
}

std::expected<void, ProviderError> LineSplitter::check(std::string_view first, std::string_view middle,
                                                       std::size_t tail_size) const {
    // Lengths leave out the LF but count a CR before it. The unfinished rest is measured but not
    // tested as UTF-8, since it may stop inside a character; that test comes once its line is
    // complete.
    if (first.size() > max_line_bytes_ || tail_size > max_line_bytes_) {
        return std::unexpected(line_too_long_error(max_line_bytes_));
    }
    // Only a span longer than the limit can hold a line longer than it.
    if (middle.size() > max_line_bytes_) {
        for (std::size_t start = 0; start < middle.size();) {
            const std::size_t lf = detail::find_lf(middle, start);
            if (lf - start > max_line_bytes_) return std::unexpected(line_too_long_error(max_line_bytes_));
            start = lf + 1;
        }
    }
    // An LF never sits inside a character, so the lines are UTF-8 exactly when the whole
    // span is; the slow walk that names the bad line runs only when it is not.
    if (!utf8::is_valid(first) || !utf8::is_valid(middle)) return std::unexpected(first_invalid_line(first, middle));
    return {};
}

std::string_view LineSplitter::skip_byte_order_mark(std::string_view chunk) {
    constexpr std::string_view mark = "\xEF\xBB\xBF";
    const std::size_t held = carry_.size();  // the start of a mark the body began with
    // With EF BB held from earlier chunks, `held` is 2 and one more byte is compared. If it is BF
    // the mark is whole and dropped; if not, the chunk is returned untouched and feed joins it to
    // the two held bytes.
    const std::size_t take = std::min(mark.size() - held, chunk.size());
    if (chunk.substr(0, take) != mark.substr(held, take)) {
        at_body_start_ = false;
        return chunk;
    }
    // Still undecided: `at_body_start_` stays true so that the next chunk is compared too. An
    // empty chunk also ends up here and changes nothing.
    if (held + take < mark.size()) {
        carry_.append(chunk.substr(0, take));
        return {};
    }
    carry_.clear();
    at_body_start_ = false;
    return chunk.substr(take);
}

std::expected<std::vector<std::string>, ProviderError> LineSplitter::push(std::string_view chunk) {
    std::vector<std::string> lines;
    auto fed = feed(chunk, [&](std::string_view line) {
        // The view may lie in the chunk or in the splitter's buffer, so the line is copied out.
        lines.emplace_back(line);
        return true;
    });
    if (!fed) return std::unexpected(std::move(fed.error()));
    return lines;
}

std::expected<std::optional<std::string>, ProviderError> LineSplitter::finish() {
    if (carry_.empty()) return std::optional<std::string>();
    std::string rest;
    // The swap empties the buffer before the check, so a failed finish leaves nothing behind for a
    // second call. No length check is needed, because feed keeps the held part within the limit.
    rest.swap(carry_);
    // A rest of one lone CR becomes an empty line, not a missing one: for SseDecoder that is the
    // blank line that closes an event.
    if (rest.ends_with('\r')) rest.pop_back();
    if (auto error = utf8::validate(rest)) return std::unexpected(invalid_utf8_error(*error));
    return std::optional<std::string>(std::move(rest));
}

bool SseDecoder::take_line(std::string_view line, bool stable) {
    if (line.empty()) {
        // The event stays in place for the caller, who must read event() and then call
        // clear_event() before the next line, or the next event's data would be joined to this
        // one.
        if (has_data_) return true;
        event_type_.clear();  // an event without data is no event, nor is its type kept
        return false;
    }
    if (line.size() >= 6 && std::memcmp(line.data(), "event:", 6) == 0) {
        line.remove_prefix(6);
        // One space after the colon belongs to the format; further spaces are part of the value.
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        event_type_.assign(line);
        return false;
    }
    if (line.size() >= 5 && std::memcmp(line.data(), "data:", 5) == 0) {
        line.remove_prefix(5);
        if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        if (!has_data_ && stable) {
            data_view_ = line;
            viewing_ = true;
        } else {
            // After "data: a" is held as a view, "data: b" first copies "a" into `event_`, then
            // adds LF and "b", giving "a\nb". For a first line in memory that is not stable,
            // own_event does nothing and `event_` is still empty.
            own_event();
            if (has_data_) event_ += '\n';
            event_.append(line);
        }
        // Set for an empty value as well, so a bare "data:" still makes an event, with empty data.
        has_data_ = true;
    }
    return false;
}

void SseDecoder::own_event() {
    if (!viewing_) return;
    event_.assign(data_view_);
    viewing_ = false;
}

void SseDecoder::clear_event() {
    event_type_.clear();
    event_.clear();
    // `data_view_` may keep its old value: event() looks at it only while this flag is set.
    viewing_ = false;
    has_data_ = false;
}

std::expected<std::vector<std::string>, ProviderError> SseDecoder::push(std::string_view chunk) {
    std::vector<std::string> events;
    auto fed = feed(chunk, [&](std::string_view event) -> std::expected<void, ProviderError> {
        events.emplace_back(event);
        return {};
    });
    if (!fed) return std::unexpected(std::move(fed.error()));
    return events;
}

std::vector<std::string> SseDecoder::push_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> events;
    for (const auto& line : lines) {
        // Passing false forces a copy: an event may stay open after this call, when the caller's
        // strings may be gone.
        if (!take_line(line, false)) continue;
        events.emplace_back(event());
        clear_event();
    }
    return events;
}

std::expected<std::vector<std::string>, ProviderError> SseDecoder::finish() {
    std::vector<std::string> events;
    auto finished = finish([&](std::string_view event) -> std::expected<void, ProviderError> {
        events.emplace_back(event);
        return {};
    });
    if (!finished) return std::unexpected(std::move(finished.error()));
    return events;
}

std::expected<std::optional<nlohmann::json>, ProviderError> parse_ndjson_line(std::string_view line) {
    // No value and no error, so a caller can tell a skipped line from one that failed to parse.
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
        if (*value) values.push_back(std::move(**value));
    }
    return values;
}

std::expected<std::vector<nlohmann::json>, ProviderError> finish_ndjson(LineSplitter& splitter) {
    auto last = splitter.finish();
    if (!last) return std::unexpected(last.error());
    // An empty buffer gives no values, so calling this again after the end of the body is
    // harmless.
    if (!*last) return std::vector<nlohmann::json>();
    return parse_ndjson_lines({std::move(**last)});
}

}  // namespace zarvi::ai
