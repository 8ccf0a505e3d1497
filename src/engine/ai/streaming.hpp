#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/ai/provider_error.hpp"

namespace zarvi::ai {

// The longest line (and server-sent event) a decoder holds: a server that sends more
// without a line feed ends the request instead of filling the memory.
inline constexpr std::size_t default_max_line_bytes = 1024 * 1024;

// "服务商响应中的单行数据超过 {limit} 字节，已停止接收"
ProviderError line_too_long_error(std::size_t limit);

// Cuts a body that arrives in chunks of any size into lines (LF, with one CR before it
// dropped). A line is decoded as UTF-8 only once it is complete, so a character split
// across chunks comes out whole. The complete lines of a chunk are checked in one pass
// before any of them is handed out, so a bad line fails the whole chunk. One byte-order
// mark (EF BB BF) at the very start of the body is dropped, as the event-stream format
// asks: some servers write one, and the first line would then not begin with its field.
class LineSplitter {
public:
    explicit LineSplitter(std::size_t max_line_bytes = default_max_line_bytes) : max_line_bytes_(max_line_bytes) {}

    // The lines this chunk completes, in order; a line that is not UTF-8 fails the call.
    std::expected<std::vector<std::string>, ProviderError> push(std::string_view chunk);
    // Each line this chunk completes, as a view valid during the call. `on_line` returns
    // false to stop (the rest of the chunk is dropped).
    template <class OnLine>
    std::expected<void, ProviderError> feed(std::string_view chunk, OnLine&& on_line);
    // The unfinished last line, if any; empties the buffer.
    std::expected<std::optional<std::string>, ProviderError> finish();

    // Whether a line handed out by feed lies in the splitter's own buffer (and so ends
    // with the call) rather than in the caller's chunk.
    [[nodiscard]] bool holds(std::string_view line) const {
        return !carry_.empty() && line.data() >= carry_.data() && line.data() <= carry_.data() + carry_.size();
    }

private:
    // The part of the chunk after the body's leading byte-order mark. While the body has
    // brought no more than a start of one, that start is held in `carry_` (and an empty
    // rest answered); once it is plainly no mark, what was held stays as the line's start.
    std::string_view skip_byte_order_mark(std::string_view chunk);

    // Checks the complete lines a chunk brings before any is handed out: the first line
    // (held start included), the further lines (each ending in LF) and the length of the
    // unfinished rest. Lengths against the limit, then UTF-8 in one pass.
    std::expected<void, ProviderError> check(std::string_view first, std::string_view middle,
                                             std::size_t tail_size) const;

    std::string carry_;  // the start of a line whose end has not arrived
    std::size_t max_line_bytes_;
    bool at_body_start_ = true;  // whether a byte-order mark may still come
};

// One server-sent event as a client reads it: views valid while it is handled.
struct SseEvent {
    std::string_view type;  // its "event:" type; empty when it named none
    std::string_view data;
};

// Server-sent events: the values of an event's "data:" lines, joined by LF, and the event
// type its last "event:" line named (empty when none did). Ids, retry fields and comments
// are dropped.
class SseDecoder {
public:
    explicit SseDecoder(std::size_t max_line_bytes = default_max_line_bytes)
        : lines_(max_line_bytes), max_event_bytes_(max_line_bytes) {}

    // LineSplitter::push of the chunk, then push_lines.
    std::expected<std::vector<std::string>, ProviderError> push(std::string_view chunk);
    // Each event this chunk completes, as a view valid during the call. `on_event`
    // returns success or the error that ends the stream; while it runs, event_type() is
    // the type of the event it was given.
    template <class OnEvent>
    std::expected<void, ProviderError> feed(std::string_view chunk, OnEvent&& on_event);
    std::vector<std::string> push_lines(const std::vector<std::string>& lines);
    // The events still held at the end of the body, also one the server never closed.
    std::expected<std::vector<std::string>, ProviderError> finish();
    // The same, each handed to `on_event` as by feed.
    template <class OnEvent>
    std::expected<void, ProviderError> finish(OnEvent&& on_event);

    // The "event:" type of the event being handed out (see feed).
    [[nodiscard]] std::string_view event_type() const { return event_type_; }

private:
    // One line: true when it completed an event, which is then event(). A first data
    // line in `stable` memory (the caller's chunk) is only looked at, not copied: most
    // events are one line and are handed out from the chunk itself.
    bool take_line(std::string_view line, bool stable);
    [[nodiscard]] std::string_view event() const { return viewing_ ? data_view_ : std::string_view(event_); }
    [[nodiscard]] bool event_too_large() const { return event().size() > max_event_bytes_; }
    // The event so far, copied into `event_` before the memory it views goes away.
    void own_event();
    void clear_event();

    LineSplitter lines_;
    std::string event_type_;      // the value of its last "event:" line
    std::string event_;           // the data of the event being assembled, LF-joined
    std::string_view data_view_;  // or its one data line, still in the chunk
    bool viewing_ = false;        // whether the event is `data_view_`
    bool has_data_ = false;       // whether the event has at least one data line
    std::size_t max_event_bytes_;
};

// Newline-delimited JSON. A blank line gives none.
std::expected<std::optional<nlohmann::json>, ProviderError> parse_ndjson_line(std::string_view line);
// The values of the non-blank lines; the first bad line fails the whole batch.
std::expected<std::vector<nlohmann::json>, ProviderError> parse_ndjson_lines(const std::vector<std::string>& lines);
// The value of the unfinished last line, if it holds one.
std::expected<std::vector<nlohmann::json>, ProviderError> finish_ndjson(LineSplitter& splitter);

namespace detail {
// The position of the next LF at or after `from`, or npos.
std::size_t find_lf(std::string_view s, std::size_t from);
}  // namespace detail

template <class OnLine>
std::expected<void, ProviderError> LineSplitter::feed(std::string_view chunk, OnLine&& on_line) {
    if (at_body_start_) chunk = skip_byte_order_mark(chunk);
    const std::size_t last_lf = chunk.empty() ? std::string_view::npos : chunk.rfind('\n');
    if (last_lf == std::string_view::npos) {
        if (carry_.size() + chunk.size() > max_line_bytes_) {
            carry_ = std::string();  // gives the memory back
            return std::unexpected(line_too_long_error(max_line_bytes_));
        }
        carry_.append(chunk);
        return {};
    }
    const std::size_t first_lf = detail::find_lf(chunk, 0);
    std::string_view first = chunk.substr(0, first_lf);
    if (!carry_.empty()) {
        if (carry_.size() + first_lf > max_line_bytes_) {
            carry_ = std::string();
            return std::unexpected(line_too_long_error(max_line_bytes_));
        }
        carry_.append(first);
        first = carry_;
    }
    // The lines after the first, each with its LF.
    const std::string_view middle = chunk.substr(first_lf + 1, last_lf - first_lf);
    const std::string_view tail = chunk.substr(last_lf + 1);
    if (auto checked = check(first, middle, tail.size()); !checked) {
        carry_ = std::string();
        return checked;
    }
    const auto strip = [](std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    bool go_on = on_line(strip(first));
    for (std::size_t start = 0; go_on && start < middle.size();) {
        const std::size_t lf = detail::find_lf(middle, start);
        go_on = on_line(strip(middle.substr(start, lf - start)));
        start = lf + 1;
    }
    if (go_on) {
        carry_.assign(tail);
    } else {
        carry_ = std::string();
    }
    return {};
}

template <class OnEvent>
std::expected<void, ProviderError> SseDecoder::feed(std::string_view chunk, OnEvent&& on_event) {
    std::expected<void, ProviderError> outcome;
    auto fed = lines_.feed(chunk, [&](std::string_view line) {
        if (!take_line(line, !lines_.holds(line))) {
            if (!event_too_large()) return true;
            outcome = std::unexpected(line_too_long_error(max_event_bytes_));
            return false;
        }
        outcome = on_event(event());
        clear_event();
        return outcome.has_value();
    });
    if (!fed || !outcome) {
        clear_event();
        event_ = std::string();
        return fed ? outcome : fed;
    }
    own_event();  // the chunk goes away with this call
    return outcome;
}

template <class OnEvent>
std::expected<void, ProviderError> SseDecoder::finish(OnEvent&& on_event) {
    auto last = lines_.finish();
    if (!last) return std::unexpected(last.error());
    if (*last && take_line(**last, false)) {
        auto handled = on_event(event());
        clear_event();
        if (!handled) return handled;
    }
    if (event_too_large()) {
        clear_event();
        event_ = std::string();
        return std::unexpected(line_too_long_error(max_event_bytes_));
    }
    std::expected<void, ProviderError> handled;
    if (has_data_) handled = on_event(event());
    clear_event();
    event_ = std::string();
    return handled;
}

}  // namespace zarvi::ai
