#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/runtime/channel.hpp"
#include "engine/ai/claude_provider.hpp"
#include "engine/ai/ollama_provider.hpp"
#include "engine/ai/openai_compatible_provider.hpp"
#include "engine/ai/provider.hpp"
#include "support/loopback_server.hpp"

namespace zarvi::testing {

struct StreamRun {
    std::expected<void, ai::ProviderError> result;
    std::vector<ai::StreamMessage> messages;

    [[nodiscard]] std::vector<std::string> deltas() const {
        std::vector<std::string> out;
        for (const auto& m : messages) {
            if (m.kind == ai::StreamMessage::Kind::delta) out.push_back(m.text);
        }
        return out;
    }
    [[nodiscard]] std::vector<std::string> dones() const {
        std::vector<std::string> out;
        for (const auto& m : messages) {
            if (m.kind == ai::StreamMessage::Kind::done) out.push_back(m.text);
        }
        return out;
    }
};

// Runs translate_stream on this thread into a channel of 100, then drains the channel.
inline StreamRun run_stream(ai::AiProvider& provider, const ai::TranslateRequest& request,
                            const runtime::CancellationToken& token = {}) {
    auto [tx, rx] = runtime::make_channel<ai::StreamMessage>(100);
    StreamRun run{provider.translate_stream(request, std::move(tx), token), {}};
    while (auto message = rx.recv()) run.messages.push_back(std::move(*message));
    return run;
}

inline const ai::TranslateRequest sample_request{"Hello\nworld", "en", "zh-CN"};

// One server-sent event per data text.
inline std::string sse(const std::vector<std::string>& data) {
    std::string body;
    for (const auto& d : data) body += "data: " + d + "\n\n";
    return body;
}

// A chat-completions chunk carrying one piece of content.
inline std::string openai_chunk(std::string_view content) {
    return nlohmann::json{{"choices", {{{"delta", {{"content", content}}}, {"index", 0}}}}}.dump();
}

inline std::string json_quoted(std::string_view text) { return nlohmann::json(text).dump(); }

// A Messages stream's text delta event, as the service writes it.
inline std::string claude_text_event(std::string_view text) {
    const nlohmann::json data = {{"type", "content_block_delta"}, {"index", 0},
                                 {"delta", {{"type", "text_delta"}, {"text", text}}}};
    return "event: content_block_delta\ndata: " + data.dump() + "\n\n";
}

// An Ollama reply line carrying a piece; `done` marks the closing line.
inline std::string ollama_line(std::string_view content, bool done = false) {
    return nlohmann::json{{"model", "llama3.2"}, {"message", {{"role", "assistant"}, {"content", content}}}, {"done", done}}
               .dump() +
           "\n";
}

// One of the three clients against a loopback server, and how its service frames a reply.
struct ClientKind {
    const char* name;
    std::function<std::unique_ptr<ai::AiProvider>(const LoopbackServer&, ai::ProviderClientOptions)> make;
    const char* content_type;
    std::function<std::string(const std::string&)> frame;  // one text piece as the reply carries it
    std::string end;  // what the service writes after the last piece of a complete reply
};

inline std::vector<ClientKind> client_kinds() {
    return {
        {"openai",
         [](const LoopbackServer& s, ai::ProviderClientOptions o) {
             return std::make_unique<ai::OpenAiCompatibleProvider>(ai::ProviderConfig{"deepseek", "k", "m", s.url("/v1")}, o);
         },
         "text/event-stream", [](const std::string& piece) { return sse({openai_chunk(piece)}); }, "data: [DONE]\n\n"},
        {"claude",
         [](const LoopbackServer& s, ai::ProviderClientOptions o) {
             return std::make_unique<ai::ClaudeProvider>(ai::ProviderConfig{"claude", "k", "m", s.url("/v1/messages")}, o);
         },
         "text/event-stream", [](const std::string& piece) { return claude_text_event(piece); },
         "event: content_block_stop\ndata: {\"type\":\"content_block_stop\",\"index\":0}\n\n"
         "event: message_delta\ndata: {\"type\":\"message_delta\",\"delta\":{\"stop_reason\":\"end_turn\"}}\n\n"
         "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n"},
        {"ollama",
         [](const LoopbackServer& s, ai::ProviderClientOptions o) {
             return std::make_unique<ai::OllamaProvider>(ai::ProviderConfig{"ollama", "", "m", s.url("/api/chat")}, o);
         },
         "application/x-ndjson", [](const std::string& piece) { return ollama_line(piece); }, ollama_line("", true)},
    };
}

}  // namespace zarvi::testing
