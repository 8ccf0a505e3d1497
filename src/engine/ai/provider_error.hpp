#pragma once

#include <string>
#include <string_view>

namespace zarvi::ai {

// The failure of a provider call: a kind and one message text.
struct ProviderError {
    enum class Kind {
        RequestFailed,       // transport failure, status outside 2xx, an error inside the stream
        ParseError,          // a stream frame that is not UTF-8 or not JSON
        InvalidApiKey,       // no key for a remote endpoint
        ServiceUnavailable,  // the server cannot be reached (Ollama)
        Timeout,             // the client's time-out (Ollama)
        Cancelled,           // the token fired, or the receiving end is gone
    };

    Kind kind = Kind::RequestFailed;
    std::string message;

    static ProviderError request_failed(std::string message) { return {Kind::RequestFailed, std::move(message)}; }
    static ProviderError parse_error(std::string message) { return {Kind::ParseError, std::move(message)}; }
    static ProviderError invalid_api_key(std::string message) { return {Kind::InvalidApiKey, std::move(message)}; }
    static ProviderError service_unavailable(std::string message) {
        return {Kind::ServiceUnavailable, std::move(message)};
    }
    static ProviderError timeout(std::string message) { return {Kind::Timeout, std::move(message)}; }
    static ProviderError cancelled(std::string message) { return {Kind::Cancelled, std::move(message)}; }

    // "请求失败: ", "解析错误: ", ... (each ends in ": ")
    [[nodiscard]] std::string_view prefix() const;
    // The prefix followed by the message.
    [[nodiscard]] std::string display() const;

    friend bool operator==(const ProviderError&, const ProviderError&) = default;
};

// The two fixed cancellation texts.
inline constexpr std::string_view request_cancelled_text = "请求已取消";
inline constexpr std::string_view receiver_closed_text = "结果接收端已关闭";

// A streamed reply whose body ended before the provider's end marker came: the server, or a
// proxy in between, stopped mid-answer behind a body that still ended cleanly.
inline constexpr std::string_view reply_cut_short_text = "服务商的回复在结束前中断，译文不完整";

}  // namespace zarvi::ai
