#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/net/http_client.hpp"
#include "engine/ai/provider.hpp"

namespace zarvi::ai {

inline constexpr std::string_view ollama_default_endpoint = "http://localhost:11434/api/chat";

// The model-list URL of an Ollama chat endpoint (worked out on the text, not parsed).
std::string ollama_tags_url(std::string_view endpoint);

// Connection failure → ServiceUnavailable, time-out → Timeout, else RequestFailed with the
// client's description (a failed TLS handshake or certificate check among them, named by
// its SSL error as the other clients name it).
ProviderError map_ollama_error(const http::Error& error);

// The client of an Ollama server; its reply is newline-delimited JSON.
class OllamaProvider final : public AiProvider {
public:
    explicit OllamaProvider(const ProviderConfig& config, ProviderClientOptions options = {});

    std::expected<void, ProviderError> translate_stream(const TranslateRequest& request, StreamSender sender,
                                                        const runtime::CancellationToken& token) override;
    ProviderTestResult test_connection() override;

    [[nodiscard]] const std::string& model() const { return model_; }
    [[nodiscard]] const std::string& endpoint() const { return endpoint_; }

    // One line of the reply; `done` is set by the closing line ("done": true) that ends a
    // complete reply.
    static std::expected<void, ProviderError> handle_ndjson_line(const nlohmann::json& value, TranslationText& full_text,
                                                                 StreamSender& sender, bool& done);

private:
    std::string api_key_;
    std::string model_;
    std::string endpoint_;
    http::Client http_client_;
    ProviderClientOptions options_;
};

}  // namespace zarvi::ai
