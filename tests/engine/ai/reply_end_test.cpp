// Where a reply ends: a server, or a proxy in between, that stops mid-answer may still end
// the body cleanly (the connection's close frames it, or a gateway closes its own chunked
// body). Claude's and Ollama's replies carry an end marker, and a body without it is a reply
// cut short; an OpenAI-compatible reply ends with its body, "[DONE]" or not.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "provider_test_support.hpp"
#include "support/loopback_server.hpp"

namespace zarvi::ai {
namespace {

using testing::client_kinds;
using testing::ClientKind;
using testing::Exchange;
using testing::LoopbackServer;
using testing::run_stream;
using testing::sample_request;

enum class Framing {
    by_close,     // no length, no chunks: the body ends when the server closes
    chunked,      // chunked, with its last chunk
    chunked_cut,  // chunked, the connection closed before the last chunk
};

struct ReplyCase {
    const char* name;
    Framing framing;
    bool end_marker;
    bool complete_for_openai;
    bool complete_for_others;
    bool last_line_unended = false;  // the body stops right after its last line's text
};

// The reply, written as the case frames it: two pieces, then the end marker or not.
void serve(Exchange& ex, const ClientKind& client, const ReplyCase& c) {
    std::vector<std::string> parts = {client.frame("Bon"), client.frame("jour")};
    if (c.end_marker) parts.push_back(client.end);
    if (c.last_line_unended) {
        while (parts.back().ends_with('\n')) parts.back().pop_back();
    }
    if (c.framing == Framing::by_close) {
        ex.begin_stream(200, client.content_type);
        for (const auto& part : parts) ex.write(part);
        return;
    }
    ex.begin_chunked(200, client.content_type);
    for (const auto& part : parts) ex.chunk(part);
    if (c.framing == Framing::chunked) ex.end_chunks();
}

TEST(ReplyEndTest, ABodyThatEndsBeforeItsEndMarkerIsACutReply) {
    const ReplyCase cases[] = {
        {"end marker, framed by close", Framing::by_close, true, true, true},
        {"end marker, chunked", Framing::chunked, true, true, true},
        {"no end marker, framed by close", Framing::by_close, false, true, false},
        {"no end marker, chunked body ended by a gateway", Framing::chunked, false, true, false},
        {"chunked body cut before its last chunk", Framing::chunked_cut, false, false, false},
        // A server-sent event ends with a blank line, but a body that ends is the end of its
        // last event too: without the line feeds it still counts.
        {"end marker without its line feeds", Framing::by_close, true, true, true, true},
        {"no end marker, the last piece without its line feeds", Framing::chunked, false, true, false, true},
    };
    for (const ClientKind& client : client_kinds()) {
        for (const ReplyCase& c : cases) {
            SCOPED_TRACE(std::string(client.name) + ": " + c.name);
            LoopbackServer server([&](Exchange& ex) { serve(ex, client, c); });
            auto provider = client.make(server, {});
            const auto run = run_stream(*provider, sample_request);
            EXPECT_EQ(run.deltas(), (std::vector<std::string>{"Bon", "jour"}));
            const bool complete = std::string_view(client.name) == "openai" ? c.complete_for_openai : c.complete_for_others;
            if (complete) {
                ASSERT_TRUE(run.result.has_value()) << run.result.error().display();
                EXPECT_EQ(run.dones(), std::vector<std::string>{"Bonjour"});
                continue;
            }
            ASSERT_FALSE(run.result.has_value());
            EXPECT_TRUE(run.dones().empty());
            EXPECT_EQ(run.result.error().kind, ProviderError::Kind::RequestFailed);
            if (c.framing == Framing::chunked_cut) {
                // The HTTP client's own word for it.
                EXPECT_NE(run.result.error().message.find("partial"), std::string::npos) << run.result.error().message;
            } else {
                EXPECT_EQ(run.result.error().display(), "请求失败: 服务商的回复在结束前中断，译文不完整");
            }
        }
    }
}

// The end markers themselves: Claude's message_stop, whichever way it is named; Ollama's
// closing line only with "done" true.
TEST(ReplyEndTest, WhatCountsAsTheEndMarker) {
    struct Marker {
        const char* client;
        std::string end;
        bool complete;
    };
    const std::vector<Marker> markers = {
        {"claude", "data: {\"type\":\"message_stop\"}\n\n", true},
        {"claude", "event: message_stop\ndata: {}\n\n", true},  // named by its event line alone
        {"claude", "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n",
         false},
        {"claude", "event: message_stop\ndata: {\"type\":\"ping\"}\n\n", false},  // the data's type decides
        {"ollama", testing::ollama_line("", true), true},
        {"ollama", testing::ollama_line("", false), false},
        {"ollama", "{\"done\":\"true\"}\n", false},
        {"ollama", "{\"done\":true}", true},  // without its line feed
    };
    for (const Marker& m : markers) {
        SCOPED_TRACE(std::string(m.client) + ": " + m.end);
        std::optional<ClientKind> client;
        for (auto& kind : client_kinds()) {
            if (std::string_view(kind.name) == m.client) client = kind;
        }
        LoopbackServer server([&](Exchange& ex) {
            ex.begin_stream(200, client->content_type);
            ex.write(client->frame("Hallo") + m.end);
        });
        auto provider = client->make(server, {});
        const auto run = run_stream(*provider, sample_request);
        EXPECT_EQ(run.result.has_value(), m.complete);
        EXPECT_EQ(run.dones().size(), m.complete ? 1U : 0U);
    }
}

}  // namespace
}  // namespace zarvi::ai
