#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/net/http_client.hpp"
#include "engine/ai/provider.hpp"

namespace zarvi::ai {

// OpenAI's public chat-completions URL, the endpoint of last resort.
std::string builtin_chat_completions_url();

// The chat-completions URL for a configured base URL: trimmed, trailing "/" removed,
// "/chat/completions" or "/v1/chat/completions" appended where the base stops short.
std::string normalize_chat_completions_url(std::string_view url);

// The value trimmed when that is not empty, else the default unchanged.
std::string trimmed_or_default(std::string_view value, std::string_view fallback);

// The body with "thinking": {"type": "disabled"} when `is_zhipu`.
nlohmann::json add_thinking_disabled(bool is_zhipu, nlohmann::json body);

// The text piece of one chat-completions chunk: choices[0].delta.content, else
// choices[0].message.content, as a string, an array of parts or an object with "text".
std::optional<std::string> extract_delta_content(const nlohmann::json& value);
std::string join_content_parts(const nlohmann::json& parts);

// The client for every service that speaks the OpenAI chat-completions protocol.
class OpenAiCompatibleProvider final : public AiProvider {
public:
    explicit OpenAiCompatibleProvider(const ProviderConfig& config, ProviderClientOptions options = {});

    std::expected<void, ProviderError> translate_stream(const TranslateRequest& request, StreamSender sender,
                                                        const runtime::CancellationToken& token) override;
    ProviderTestResult test_connection() override;

    [[nodiscard]] const std::string& provider_name() const { return provider_name_; }
    [[nodiscard]] const std::string& model() const { return model_; }
    [[nodiscard]] const std::string& endpoint() const { return endpoint_; }
    [[nodiscard]] bool is_zhipu() const { return is_zhipu_; }
    [[nodiscard]] bool credentials_ok() const;

    // One server-sent event of the reply.
    static std::expected<void, ProviderError> handle_sse_event(std::string_view payload, TranslationText& full_text,
                                                               StreamSender& sender);

private:
    [[nodiscard]] http::Request make_request(const nlohmann::json& body) const;

    std::string provider_name_;
    std::string api_key_;
    std::string model_;
    std::string endpoint_;
    http::Client http_client_;
    ProviderClientOptions options_;
    bool is_zhipu_ = false;
};

}  // namespace zarvi::ai
