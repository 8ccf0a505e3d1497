/*
 * Sends translations and connection probes to Anthropic's Messages API. The constructor settles
 * key, model and endpoint once, and both operations check the credentials before they build a POST
 * with make_request. During a translation the SSE reader hands its events to handle_sse_event,
 * which forwards text pieces, turns an error event into a failure and notes the end of the reply.
 * The full text goes out as the done message only after message_stop was seen.
 */
#include "engine/ai/claude_provider.hpp"

#include "base/config/prompts.hpp"
#include "base/config/provider_hosts.hpp"
#include "base/util/text.hpp"
#include "engine/ai/provider_http.hpp"

namespace zarvi::ai {
namespace {

constexpr std::string_view default_model = "claude-3-5-haiku-latest";

}  // namespace

std::string builtin_messages_url() { return "https://" + std::string(config::claude_api_host) + "/v1/messages"; }

ClaudeProvider::ClaudeProvider(const ProviderConfig& config, ProviderClientOptions options)
    : api_key_(config.api_key.sent()),
      model_(text::trim(config.model)),
      http_client_(detail::make_http_client(detail::remote_client_timeout, options)),
      options_(options) {
    // A model of nothing but blanks is empty after trimming and gets the default as well.
    if (model_.empty()) model_ = default_model;
    // A configured address is the complete endpoint: no path is added to it, so it must already
    // include one such as /v1/messages. Blank counts as not configured.
    const auto base = config.base_url ? text::trim(*config.base_url) : std::string_view();
    endpoint_ = base.empty() ? builtin_messages_url() : std::string(base);
}

bool ClaudeProvider::credentials_ok() const { return detail::credentials_ok(api_key_, endpoint_); }

http::Request ClaudeProvider::make_request(const nlohmann::json& body) const {
    http::Request request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers.push_back({"anthropic-version", std::string(anthropic_version)});
    request.headers.push_back({"Content-Type", "application/json"});
    // An empty key sends no header at all. Whether that is acceptable for this endpoint is decided
    // by credentials_ok, which the callers ask first.
    if (!api_key_.empty()) request.headers.push_back({"x-api-key", api_key_});
    request.body = detail::json_text(body);
    return request;
}

// An error returned here ends the translation. The flag `stopped` is only ever set, never cleared,
// so the caller must start it at false.
std::expected<void, ProviderError> ClaudeProvider::handle_sse_event(const SseEvent& event, TranslationText& full_text,
                                                                    StreamSender& sender, bool& stopped) {
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(event.data);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(ProviderError::parse_error(std::string("无效 SSE 数据帧: ") + e.what()));
    }
    // The kind of an event is its "type"; data without one takes the kind its event line
    // names, as gateways that re-frame the service's errors send them.
    std::string_view kind = event.type;
    // A "type" that is present but not a string gives an empty kind instead of falling back to the
    // event line: {"type": 5} on an "error" line is not handled as an error. The view points into
    // `value`, which outlives it.
    if (const auto type = value.find("type"); type != value.end()) {
        kind = type->is_string() ? std::string_view(type->get_ref<const std::string&>()) : std::string_view();
    }
    if (kind == "error") {
        // Checked before any text is taken, so an error event adds nothing to the translation.
        // Without a readable message a general text is used.
        if (const auto* message = detail::find_member(value, {"error", "message"}); message && message->is_string()) {
            return std::unexpected(ProviderError::request_failed(message->get<std::string>()));
        }
        return std::unexpected(ProviderError::request_failed("Anthropic 服务返回错误"));
    }
    if (kind == "message_stop") stopped = true;
    // Text is recognised by its place, delta.text, whatever the kind. Events without it, such as
    // message_stop or a ping, pass as success with nothing emitted.
    if (const auto* text = detail::find_member(value, {"delta", "text"}); text && text->is_string()) {
        return detail::emit_piece(text->get<std::string>(), full_text, sender);
    }
    return {};
}

std::expected<void, ProviderError> ClaudeProvider::translate_stream(const TranslateRequest& request,
                                                                    StreamSender sender,
                                                                    const runtime::CancellationToken& token) {
    if (!credentials_ok()) return std::unexpected(ProviderError::invalid_api_key("Claude API Key 未设置"));

    const nlohmann::json body = {
        {"model", model_},
        {"max_tokens", 4096},
        {"system", std::string(config::TRANSLATION_SYSTEM_PROMPT)},
        {"messages", nlohmann::json::array({{{"role", "user"}, {"content", config::build_user_message(request.text, request.source_lang, request.target_lang)}}})},
        {"stream", true},
    };

    http::Request post = make_request(body);
    // Set here and not in make_request, which test_connection also uses for a reply that is not
    // streamed.
    post.streamed = true;
    auto response = detail::send_request(http_client_, post, token, detail::request_failed_from);
    if (!response) return std::unexpected(response.error());

    // The handler writes this through a reference while read_sse_reply runs, and it is read after
    // that call has returned.
    bool stopped = false;
    auto full_text = detail::read_sse_reply(
        *response, token, options_, sender, [&stopped](const SseEvent& event, TranslationText& text, StreamSender& out) {
            return handle_sse_event(event, text, out, stopped);
        });
    if (!full_text) return std::unexpected(std::move(full_text.error()));
    // A body that ends before message_stop is a reply cut short, however cleanly it ends.
    if (!stopped) return std::unexpected(ProviderError::request_failed(std::string(reply_cut_short_text)));
    return detail::send_message(sender, StreamMessage::done(std::move(*full_text)));
}

ProviderTestResult ClaudeProvider::test_connection() {
    // Without credentials the result is filled in by hand and no request is made.
    if (!credentials_ok()) {
        ProviderTestResult result;
        result.error = "API Key 未设置";
        result.provider = "claude";
        result.model = model_;
        return result;
    }
    // The probe needs only a sign of life, so it leaves out the system prompt and streaming and
    // caps the reply at 100 tokens. The same JSON is passed to run_probe next to the request built
    // from it.
    const nlohmann::json body = {
        {"model", model_},
        {"max_tokens", 100},
        {"messages", nlohmann::json::array({{{"role", "user"}, {"content", "Hello"}}})},
    };
    return detail::run_probe(http_client_, make_request(body), body, "claude", model_,
                             [](const http::Error& error) { return error.message; });
}

}  // namespace zarvi::ai
