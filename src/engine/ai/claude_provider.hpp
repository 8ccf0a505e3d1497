#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/net/http_client.hpp"
#include "engine/ai/provider.hpp"
#include "engine/ai/streaming.hpp"

namespace zarvi::ai {

// Anthropic's public Messages URL.
std::string builtin_messages_url();

inline constexpr std::string_view anthropic_version = "2023-06-01";

// The client of Anthropic's Messages API.
class ClaudeProvider final : public AiProvider {
public:
    explicit ClaudeProvider(const ProviderConfig& config, ProviderClientOptions options = {});

    std::expected<void, ProviderError> translate_stream(const TranslateRequest& request, StreamSender sender,
                                                        const runtime::CancellationToken& token) override;
    ProviderTestResult test_connection() override;

    [[nodiscard]] const std::string& model() const { return model_; }
    [[nodiscard]] const std::string& endpoint() const { return endpoint_; }
    [[nodiscard]] bool credentials_ok() const;

    // One event of the reply; `stopped` is set by the message_stop event that ends a
    // complete reply.
    static std::expected<void, ProviderError> handle_sse_event(const SseEvent& event, TranslationText& full_text,
                                                               StreamSender& sender, bool& stopped);

private:
    [[nodiscard]] http::Request make_request(const nlohmann::json& body) const;

    std::string api_key_;
    std::string model_;
    std::string endpoint_;
    http::Client http_client_;
    ProviderClientOptions options_;
};

}  // namespace zarvi::ai
