/*
 * Drives the decoders for streamed replies with bodies cut into chunks, and checks the events,
 * lines or JSON values that come out. Bytes go in through push or feed, which hand on what is
 * complete and hold back the unfinished rest; finish has to follow the last chunk to release that
 * rest. NDJSON takes two steps, a line splitter and then a parser for the lines it returns. Many
 * tests cut one body in several ways and expect the same result each time, and failures come back
 * as a ProviderError in place of a value.
 */
#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ai/streaming.hpp"

namespace zarvi::ai {
namespace {

using Events = std::vector<std::string>;

// Feeds the chunks through a fresh decoder; the events of each push, then of finish.
std::vector<Events> decode(const std::vector<std::string>& chunks) {
    SseDecoder decoder;
    std::vector<Events> out;
    // value() throws on an error, so bodies that have to fail are pushed through a decoder
    // directly in their own tests.
    for (const auto& chunk : chunks) out.push_back(decoder.push(chunk).value());
    out.push_back(decoder.finish().value());
    return out;
}

// Drops the grouping by push, so that runs cut at different places can be compared.
Events flatten(const std::vector<Events>& per_push) {
    Events all;
    for (const auto& events : per_push) all.insert(all.end(), events.begin(), events.end());
    return all;
}

TEST(SseDecoderTest, EventCompletesOnlyWithTheEmptyLine) {
    const auto out = decode({"da", "ta: hel", "lo\n\n"});
    // One entry for each push and a last one for finish. The field name split over two chunks is
    // joined, and the event shows up in the third push, where the blank line arrives.
    EXPECT_EQ(out, (std::vector<Events>{{}, {}, {"hello"}, {}}));
}

TEST(SseDecoderTest, LineLevelRules) {
    struct Case {
        const char* body;
        Events events;
    };
    // Data lines of one event are joined with a line feed, and one blank after the colon is
    // removed. An event without a data line yields nothing, while an empty data line yields an
    // empty event. Field names are case-sensitive and take no blank before the colon.
    const std::vector<Case> cases = {
        {"data: a\ndata: b\n\n", {"a\nb"}},
        {"data: x\r\n\r\n", {"x"}},
        {"data:  two blanks\n\n", {" two blanks"}},
        {"data:tight\n\n", {"tight"}},
        {"data:\n\n", {""}},
        {": keep-alive\n\n", {}},
        {"event: message_start\n\n", {}},
        {"id: 7\nretry: 100\ndata: v\n\n", {"v"}},
        {"data\n\nDATA: x\n\ndata : y\n\n", {}},
        {"data: [DONE]\n\n", {"[DONE]"}},
        {"\n\n\n", {}},
        {"data: a\r\r\n\n", {"a\r"}},  // only one CR before the LF goes
        {"data: a\rdata: b\n\n", {"a\rdata: b"}},  // a CR alone does not end a line
        {"data: tail", {"tail"}},                  // no line feed at the end
        {"data: tail\n", {"tail"}},                // line feed but no empty line
        {"data: 1\n\ndata: 2\n\n", {"1", "2"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(flatten(decode({c.body})), c.events) << c.body;
    }
}

TEST(SseDecoderTest, ByteByByteGivesTheSameEventsAsWhole) {
    const std::string body =
        "event: content_block_delta\r\n"
        "data: {\"delta\":{\"text\":\"你好，世界\"}}\r\n"
        "\r\n"
        ": ping\n"
        "data: line one\n"
        "data:  line two\n"
        "\n"
        "data: ☃ snow\n"
        "\n"
        "data: unterminated";
    // Single bytes put a cut inside each CR LF pair and each multi-byte character.
    std::vector<std::string> bytes;
    for (char c : body) bytes.emplace_back(1, c);
    EXPECT_EQ(flatten(decode(bytes)), flatten(decode({body})));
    // The JSON delta, the two joined data lines, the snow line and the unterminated tail. The
    // count also keeps the comparison above from passing on two empty results.
    EXPECT_EQ(flatten(decode({body})).size(), 4u);
}

TEST(SseDecoderTest, CharacterSplitAcrossChunksDecodes) {
    const std::string snow = "\xE2\x98\x83";  // U+2603, three bytes
    // The first chunk ends after 0xE2, so checking UTF-8 chunk by chunk would reject a valid
    // character; the check has to wait for the rest.
    const auto out = flatten(decode({"data: " + snow.substr(0, 1), snow.substr(1) + "\n\n"}));
    EXPECT_EQ(out, Events{snow});
}

TEST(SseDecoderTest, InvalidUtf8FailsWithParseError) {
    SseDecoder decoder;
    // The good event ahead of the bad line is not returned, because push gives either events or an
    // error.
    auto result = decoder.push("data: ok\n\ndata: \xFF\n");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ProviderError::Kind::ParseError);
    EXPECT_TRUE(result.error().message.starts_with("流式响应包含无效 UTF-8: ")) << result.error().message;
    // The position counts from the start of the line: "data: " fills 0 to 5, so the bad byte is at
    // 6.
    EXPECT_NE(result.error().message.find("index 6"), std::string::npos) << result.error().message;
}

TEST(SseDecoderTest, InvalidUtf8InTheLastLineFailsAtFinish) {
    SseDecoder decoder;
    // This push succeeds because the missing third byte could still come; finish is the point
    // where it no longer can.
    ASSERT_TRUE(decoder.push("data: \xE2\x98").has_value());  // incomplete, unfinished line
    auto result = decoder.finish();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, ProviderError::Kind::ParseError);
}

TEST(SseDecoderTest, EveryPieceSizeGivesTheSameEventsThroughFeedAndPush) {
    std::string body;
    for (int i = 0; i < 50; ++i) {
        body += i % 3 == 0 ? "data: 你好，世界 " + std::to_string(i) + "\r\n\r\n" : "data: a\ndata:  b☃\n\n";
        if (i % 7 == 0) body += ": comment\nevent: x\n";
    }
    body += "data: last";
    const Events whole = flatten(decode({body}));
    // 50 events from the loop and the unterminated last one. The comment and event lines have no
    // blank line of their own, so they belong to the event after them and add none.
    ASSERT_EQ(whole.size(), 51u);
    for (std::size_t piece : {1u, 2u, 3u, 5u, 16u, 100u, 1000u}) {
        SseDecoder decoder;
        Events fed;
        for (std::size_t at = 0; at < body.size(); at += piece) {
            auto ok = decoder.feed(std::string_view(body).substr(at, piece),
                                   [&](std::string_view event) -> std::expected<void, ProviderError> {
                                       // Copied into a string, so the list does not depend on how
                                       // long the bytes behind the view last.
                                       fed.emplace_back(event);
                                       return {};
                                   });
            ASSERT_TRUE(ok.has_value()) << piece;
        }
        // The last event has no line feed, so feed has kept it back and finish returns it.
        auto rest = decoder.finish().value();
        fed.insert(fed.end(), rest.begin(), rest.end());
        EXPECT_EQ(fed, whole) << piece;
    }
}

TEST(SseDecoderTest, AnErrorOfTheEventHandlerStopsTheChunk) {
    SseDecoder decoder;
    Events seen;
    auto result = decoder.feed("data: 1\n\ndata: 2\n\ndata: 3\n\n", [&](std::string_view event) -> std::expected<void, ProviderError> {
        seen.emplace_back(event);
        if (event == "2") return std::unexpected(ProviderError::request_failed("stop"));
        return {};
    });
    EXPECT_EQ(result, std::unexpected(ProviderError::request_failed("stop")));
    // Events handed over before the error stay with the caller, "2" itself included; "3" is not
    // handed over.
    EXPECT_EQ(seen, (Events{"1", "2"}));
}

TEST(SseDecoderTest, AnInvalidLineFailsTheWholeChunkWithItsOwnPosition) {
    struct Case {
        std::vector<std::string> chunks;
        const char* where;  // the error text's end
    };
    // Positions follow the line, not the chunk. In the last case 0xED is at index 5 of its chunk,
    // but "da" and "ta: x" put 7 bytes before it in the line. In the third case the first two
    // chunks join into a valid line, so only the last chunk may fail.
    const std::vector<Case> cases = {
        {{"data: ok\n\ndata: \xFF\n"}, "index 6"},
        {{"data: a\xE2\x98\r\n"}, "incomplete utf-8 byte sequence from index 7"},  // cut before the CR
        {{"data: \xE2", "\x98\x83 fine\n", "data: \xC0\x80\n"}, "index 6"},  // overlong, in a later chunk
        {{"da", "ta: x\xED\xA0\x80\n"}, "index 7"},  // a surrogate
    };
    for (const auto& c : cases) {
        SseDecoder decoder;
        // A default-constructed expected holds a value, so the assertion after the loop passes
        // only on an error that push returned.
        std::expected<std::vector<std::string>, ProviderError> last;
        for (const auto& chunk : c.chunks) {
            last = decoder.push(chunk);
            if (!last) break;
        }
        ASSERT_FALSE(last.has_value()) << c.where;
        EXPECT_EQ(last.error().kind, ProviderError::Kind::ParseError);
        EXPECT_TRUE(last.error().message.starts_with("流式响应包含无效 UTF-8: ")) << last.error().message;
        EXPECT_TRUE(last.error().message.ends_with(c.where)) << last.error().message;
    }
}

TEST(SseDecoderTest, LinesAndEventsLongerThanTheLimitFail) {
    const auto too_long = ProviderError::request_failed("服务商响应中的单行数据超过 16 字节，已停止接收");
    struct Case {
        std::vector<std::string> chunks;
        bool fails;
    };
    // "data: " and ten digits make exactly 16 bytes, and one more fails in whichever chunk it
    // comes. The joined data of an event is bounded as well: 8 + 1 + 2 = 11 passes, while 8 + 1 +
    // 8 = 17 fails although both of its lines fit.
    const std::vector<Case> cases = {
        {{"data: 0123456789\n\n"}, false},                          // 16 bytes: at the limit
        {{"data: 012345678\r\n\r\n"}, false},                       // 16 bytes with its CR
        {{"data: 0123456789a\n\n"}, true},                          // a complete line over it
        {{"data: 01234", "56789a"}, true},                           // an unfinished line over it
        {{"data: 0123456789", "a\n\n"}, true},                      // held start plus the rest
        {{"x\ndata: 0123456789abcdef\ny\n\n"}, true},             // one inside a chunk
        {{"data: 01234567\ndata: 89\n\n"}, false},                 // an event of 11 bytes
        {{"data: 01234567\ndata: 89abcdef\n\n"}, true},            // an event of 17 bytes
    };
    for (const auto& c : cases) {
        SseDecoder decoder(16);
        std::optional<ProviderError> error;
        for (const auto& chunk : c.chunks) {
            auto pushed = decoder.push(chunk);
            if (!pushed) {
                error = pushed.error();
                break;
            }
        }
        // A failure from push or from finish counts the same, so the table does not fix which call
        // reports it.
        if (!error) {
            auto finished = decoder.finish();
            if (!finished) error = finished.error();
        }
        EXPECT_EQ(error.has_value(), c.fails) << c.chunks.front();
        if (error) {
            EXPECT_EQ(*error, too_long) << c.chunks.front();
        }
    }
}

// Each way of cutting the body in two, and byte by byte.
std::vector<std::vector<std::string>> every_split(const std::string& body) {
    std::vector<std::vector<std::string>> splits;
    // Running up to and including size() gives cuts with an empty first or last piece, so empty
    // pushes are covered. A body of 3 bytes yields 4 cuts and the bytewise split, 5 in all.
    for (std::size_t at = 0; at <= body.size(); ++at) splits.push_back({body.substr(0, at), body.substr(at)});
    std::vector<std::string> bytes;
    for (char c : body) bytes.emplace_back(1, c);
    splits.push_back(bytes);
    return splits;
}

// Three bytes in UTF-8, so a cut can fall inside the mark.
const std::string byte_order_mark = "\xEF\xBB\xBF";

// One byte-order mark at the start of the body goes, however the body is cut; one anywhere
// else, or a second one, is text.
TEST(SseDecoderTest, OneLeadingByteOrderMarkIsDropped) {
    struct Case {
        std::string body;
        Events events;
    };
    // After two marks the first line still begins with one, so "first" is lost with its line while
    // "second" comes through. "b" is lost in the same way, since its mark does not open the body.
    const std::vector<Case> cases = {
        {byte_order_mark + "data: first\n\ndata: second\n\n", {"first", "second"}},
        {byte_order_mark + "event: x\r\ndata: first\r\n\r\n", {"first"}},
        {byte_order_mark + "data: unterminated", {"unterminated"}},
        {byte_order_mark, {}},
        {byte_order_mark + byte_order_mark + "data: first\n\ndata: second\n\n", {"second"}},  // "\uFEFFdata:" is no data line
        {"data: a\n\n" + byte_order_mark + "data: b\n\n", {"a"}},
        {"data: " + byte_order_mark + "a\n\n", {byte_order_mark + "a"}},
    };
    for (const auto& c : cases) {
        for (const auto& chunks : every_split(c.body)) {
            EXPECT_EQ(flatten(decode(chunks)), c.events) << c.body << " in " << chunks.size() << " pieces";
        }
    }
    // The start of a mark that turns out to be none is the text it is.
    SseDecoder decoder;
    // Two of the mark's three bytes are held without an error, as the third may follow.
    ASSERT_TRUE(decoder.push("\xEF\xBB").has_value());
    // A "d" follows instead, so the two held bytes count as text of the line, where they are
    // invalid UTF-8.
    auto cut = decoder.push("data: x\n\n");
    ASSERT_FALSE(cut.has_value());
    EXPECT_TRUE(cut.error().message.starts_with("流式响应包含无效 UTF-8: ")) << cut.error().message;
}

TEST(SseDecoderTest, AnEventKeepsTheTypeItsEventLineNamed) {
    const std::string body = "event: error\ndata: a\n\ndata: b\n\nevent: dropped\n\ndata: c\n\n"
                             "event:tight\nevent: last wins\r\ndata: d\n\nevent: unclosed\ndata: e";
    // A type lasts for one event: "b" has none after "error". The blank line after "event:
    // dropped" clears that type even though no data came with it, so "c" has none either.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"error", "a"}, {"", "b"}, {"", "c"}, {"last wins", "d"}, {"unclosed", "e"}};
    for (const auto& chunks : every_split(body)) {
        SseDecoder decoder;
        std::vector<std::pair<std::string, std::string>> seen;
        const auto on_event = [&](std::string_view data) -> std::expected<void, ProviderError> {
            // Read inside the handler, where the type belongs to the event being handed over; by
            // the time feed returns, later lines may have changed it.
            seen.emplace_back(decoder.event_type(), data);
            return {};
        };
        for (const auto& chunk : chunks) ASSERT_TRUE(decoder.feed(chunk, on_event).has_value());
        // This form of finish passes the unclosed last event to the handler, with its type still
        // readable.
        ASSERT_TRUE(decoder.finish(on_event).has_value());
        EXPECT_EQ(seen, expected) << chunks.size() << " pieces";
    }
}

TEST(NdjsonTest, OneLeadingByteOrderMarkIsDropped) {
    // Takes chunks all the way to values; the first error from the splitter, the parser or the
    // finishing step ends the run.
    const auto values = [](const std::vector<std::string>& chunks) -> std::expected<std::vector<nlohmann::json>, ProviderError> {
        LineSplitter lines;
        std::vector<nlohmann::json> out;
        for (const auto& chunk : chunks) {
            auto complete = lines.push(chunk);
            if (!complete) return std::unexpected(complete.error());
            auto batch = parse_ndjson_lines(*complete);
            if (!batch) return std::unexpected(batch.error());
            out.insert(out.end(), batch->begin(), batch->end());
        }
        auto rest = finish_ndjson(lines);
        if (!rest) return std::unexpected(rest.error());
        out.insert(out.end(), rest->begin(), rest->end());
        return out;
    };
    // Each inner pair of braces is an object with one key. All the bodies below have to give these
    // two values, so a line left empty or blank once the mark is gone adds none.
    const std::vector<nlohmann::json> both = {{{"a", 1}}, {{"b", 2}}};
    // (The JSON reader itself passes over a mark before a value, not before nothing.)
    for (const std::string& body : {byte_order_mark + "{\"a\":1}\n{\"b\":2}", byte_order_mark + "\n{\"a\":1}\r\n{\"b\":2}\n",
                                    byte_order_mark + "  \n{\"a\":1}\n\n{\"b\":2}"}) {
        for (const auto& chunks : every_split(body)) {
            auto got = values(chunks);
            ASSERT_TRUE(got.has_value()) << got.error().message;
            EXPECT_EQ(*got, both) << chunks.size() << " pieces";
        }
    }
}

TEST(LineSplitterTest, TheLinesOfABodyWithAByteOrderMark) {
    for (const auto& chunks : every_split(byte_order_mark + "a\r\n" + byte_order_mark + "b\nc")) {
        LineSplitter lines;
        std::vector<std::string> seen;
        for (const auto& chunk : chunks) {
            auto complete = lines.push(chunk).value();
            seen.insert(seen.end(), complete.begin(), complete.end());
        }
        // The second mark opens a line but not the body, so it stays in the text.
        EXPECT_EQ(seen, (std::vector<std::string>{"a", byte_order_mark + "b"})) << chunks.size() << " pieces";
        // "c" has no line feed, so not even the last push returns it.
        EXPECT_EQ(lines.finish().value(), std::optional<std::string>("c"));
    }
}

TEST(LineSplitterTest, FinishRules) {
    LineSplitter empty;
    EXPECT_EQ(empty.finish().value(), std::nullopt);
    LineSplitter cr;
    ASSERT_TRUE(cr.push("\r").value().empty());
    // The held CR counts as an unfinished line. Stripping it leaves an empty line, which differs
    // from the nullopt of a splitter that holds nothing.
    EXPECT_EQ(cr.finish().value(), std::optional<std::string>(""));
    LineSplitter rest;
    EXPECT_EQ(rest.push("a\nb\r\nc").value(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(rest.finish().value(), std::optional<std::string>("c"));
    // The first finish has taken the held text, so a second one finds nothing.
    EXPECT_EQ(rest.finish().value(), std::nullopt);
}

TEST(NdjsonTest, LinesBlankLinesAndTheUnfinishedLast) {
    LineSplitter lines;
    // The line of blanks gives no value and the second object still lacks its line feed, so one
    // value comes out here.
    auto first = parse_ndjson_lines(lines.push("{\"a\":1}\n   \n{\"b\":2}").value());
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0], nlohmann::json({{"a", 1}}));
    // It has to be the same splitter, since that is where the unfinished line is held.
    auto last = finish_ndjson(lines);
    ASSERT_TRUE(last.has_value());
    ASSERT_EQ(last->size(), 1u);
    EXPECT_EQ((*last)[0], nlohmann::json({{"b", 2}}));
}

TEST(NdjsonTest, ABadLineFailsTheWholeBatch) {
    auto values = parse_ndjson_lines({"{\"a\":1}", "not json", "{\"b\":2}"});
    ASSERT_FALSE(values.has_value());
    EXPECT_EQ(values.error().kind, ProviderError::Kind::ParseError);
    EXPECT_TRUE(values.error().message.starts_with("NDJSON 帧解析失败: ")) << values.error().message;
    EXPECT_NE(values.error().message.find("line 1, column"), std::string::npos) << values.error().message;
}

TEST(NdjsonTest, AnyJsonValueIsALine) {
    EXPECT_EQ(parse_ndjson_line(" 42 ").value(), std::optional<nlohmann::json>(42));
    // A blank line is a success without a value, which a caller has to tell apart from an error.
    EXPECT_EQ(parse_ndjson_line("\t").value(), std::nullopt);
    // A second value on the line is an error and is not silently dropped.
    EXPECT_FALSE(parse_ndjson_line("{} {}").has_value());
}

TEST(NdjsonTest, ByteByByteGivesTheSameValuesAsWhole) {
    // The two non-ASCII letters take two bytes each, so single bytes cut through them. The last
    // object has no line feed and comes out only through finish_ndjson.
    const std::string body = "{\"message\":{\"content\":\"Grüß\"}}\r\n\n{\"done\":true}";
    auto run = [](const std::vector<std::string>& chunks) {
        LineSplitter lines;
        std::vector<nlohmann::json> values;
        for (const auto& chunk : chunks) {
            auto batch = parse_ndjson_lines(lines.push(chunk).value()).value();
            values.insert(values.end(), batch.begin(), batch.end());
        }
        auto rest = finish_ndjson(lines).value();
        values.insert(values.end(), rest.begin(), rest.end());
        return values;
    };
    std::vector<std::string> bytes;
    for (char c : body) bytes.emplace_back(1, c);
    EXPECT_EQ(run(bytes), run({body}));
    EXPECT_EQ(run({body}).size(), 2u);
}

}  // namespace
}  // namespace zarvi::ai
