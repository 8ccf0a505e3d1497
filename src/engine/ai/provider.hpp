#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/runtime/cancellation.hpp"
#include "base/runtime/channel.hpp"
#include "engine/ai/provider_error.hpp"
#include "engine/ai/provider_test_result.hpp"
#include "engine/ai/streaming.hpp"
#include "engine/ai/translate_request.hpp"
#include "engine/ai/translation_text.hpp"
#include "engine/secrets/api_key.hpp"

namespace zarvi::ai {

// The resolved settings of one translation provider.
struct ProviderConfig {
    std::string provider_name;  // the profile id, untrimmed
    ApiKey api_key;             // clients send api_key.sent(); may be empty
    std::string model;          // may be empty: the client's default
    // Absent: the client's default endpoint. A present value is used even when blank.
    std::optional<std::string> base_url;

    friend bool operator==(const ProviderConfig&, const ProviderConfig&) = default;
};

// The protocol a provider id selects (exact, case-sensitive, untrimmed comparison).
enum class ProviderKind { openai_compatible, claude, ollama };
ProviderKind provider_kind(std::string_view provider_name);

// One item from a client to the translation session.
struct StreamMessage {
    enum class Kind { delta, done };
    Kind kind = Kind::delta;
    // delta: the next piece of the translation, never empty. done: the full translation,
    // possibly empty (the service answered but produced no text).
    std::string text;

    static StreamMessage delta(std::string piece) { return {Kind::delta, std::move(piece)}; }
    static StreamMessage done(std::string full_text) { return {Kind::done, std::move(full_text)}; }

    friend bool operator==(const StreamMessage&, const StreamMessage&) = default;
};

using StreamSender = runtime::Sender<StreamMessage>;

// Settings of a client's own HTTP client and its bounds on what a reply may make it
// hold; tests pass small ones.
struct ProviderClientOptions {
    // None: the client's own limit (30 seconds; Ollama 60). It bounds the whole of a
    // provider test; for a streamed translation, connecting, the reply's head and each
    // silence between two reads (the session bounds the whole call).
    std::optional<std::chrono::milliseconds> timeout;
    // A longer line or event of the stream ends the request.
    std::size_t max_line_bytes = default_max_line_bytes;
    // A longer translation ends the request.
    std::size_t max_translation_chars = default_max_translation_chars;
};

// A client of one large-language-model service. Built by create_ai_provider, used by one
// task at a time, immutable.
class AiProvider {
public:
    virtual ~AiProvider() = default;

    // Streams the translation on the calling thread: zero or more `delta` messages in
    // reply order, then one `done` with the full text, then success. On failure no `done`
    // is sent; deltas already sent stay sent. The sends wait while the channel is full
    // (they do not race the token) and fail with Cancelled "结果接收端已关闭" once the
    // receiving end is gone. The HTTP request and every body read race the token; a
    // cancelled token stops the call at its current wait at once and closes the
    // connection. The sender is released when the call returns, which closes the channel
    // unless the caller kept a copy.
    //
    // To abandon a call without cancelling the request (a time-out of the caller), pass a
    // token of your own and link the request's token to it with on_cancel.
    virtual std::expected<void, ProviderError> translate_stream(const TranslateRequest& request, StreamSender sender,
                                                                const runtime::CancellationToken& token) = 0;

    // One probe of the service; never fails (every failure is inside the result). Only the
    // client's time-out bounds it.
    virtual ProviderTestResult test_connection() = 0;
};

// "claude" → ClaudeProvider, "ollama" → OllamaProvider, any other id → OpenAiCompatibleProvider.
std::unique_ptr<AiProvider> create_ai_provider(const ProviderConfig& config, ProviderClientOptions options = {});

}  // namespace zarvi::ai
