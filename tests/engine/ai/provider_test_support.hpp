#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/runtime/channel.hpp"
#include "engine/ai/provider.hpp"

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

}  // namespace zarvi::testing
