/*
 * Talks to a chat-completions endpoint, either streaming a translation or sending one probe. The
 * constructor settles name, model and endpoint once; both calls then check the credentials, build
 * a JSON body and wrap it with make_request. While streaming, the shared read loop passes each
 * event to handle_sse_event, which reports an error, ignores the event, or emits the text found by
 * extract_delta_content. The `done` message follows only after the body has ended without an
 * error.
 */
#include "engine/ai/openai_compatible_provider.hpp"

#include "base/config/prompts.hpp"
#include "base/config/provider_hosts.hpp"
#include "base/util/text.hpp"
#include "base/util/url.hpp"
#include "engine/ai/provider_http.hpp"
#include "engine/provider_rules/provider_registry.hpp"

namespace zarvi::ai {
namespace {

// Applies only when the config names no model and the provider id has no preset.
constexpr std::string_view fallback_model = "gpt-4.1-mini";

// A member of another type counts as absent, so the conversion below cannot throw a type error.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::string builtin_chat_completions_url() {
    return "https://" + std::string(config::openai_api_host) + "/v1/chat/completions";
}

std::string normalize_chat_completions_url(std::string_view url) {
    std::string_view text = text::trim(url);
    if (text.empty()) return builtin_chat_completions_url();
    while (text.ends_with('/')) text.remove_suffix(1);
    std::string result(text);
    // Matched anywhere in the text, so a full URL with a query string behind the path is also
    // kept.
    if (text.find("/chat/completions") != std::string_view::npos) return result;
    if (text.size() > 2 && text.ends_with("/v1")) return result + "/chat/completions";
    // Text that does not parse as a URL is returned without an added path.
    if (const auto parsed = url::Url::parse(text)) {
        const std::string path = parsed->path();
        if (path.find_first_not_of('/') == std::string::npos) return result + "/v1/chat/completions";
    }
    return result;
}

std::string trimmed_or_default(std::string_view value, std::string_view fallback) {
    const auto trimmed = text::trim(value);
    return std::string(trimmed.empty() ? fallback : trimmed);
}

nlohmann::json add_thinking_disabled(bool is_zhipu, nlohmann::json body) {
    // The double braces make an object with one member; the pair of strings is read as a key and
    // its value.
    if (is_zhipu) body["thinking"] = {{"type", "disabled"}};
    return body;
}

// Concatenates without a separator and skips parts of other types: ["a", {"text": "b"}, 5,
// {"content": "c"}] gives "abc".
std::string join_content_parts(const nlohmann::json& parts) {
    std::string joined;
    for (const auto& part : parts) {
        if (part.is_string()) {
            joined += part.get_ref<const std::string&>();
        } else if (part.is_object()) {
            const auto text = part.find("text");
            // Presence decides, not type: a part whose "text" is null adds nothing, even if its
            // "content" holds a string.
            const auto& chosen = text != part.end() ? text : part.find("content");
            if (chosen != part.end() && chosen->is_string()) joined += chosen->get_ref<const std::string&>();
        }
    }
    return joined;
}

// An empty result means the chunk carries no text, which is no error: a first chunk with only
// {"delta": {"role": "assistant"}} ends up here. Choices after the first are ignored.
std::optional<std::string> extract_delta_content(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto choices = value.find("choices");
    if (choices == value.end() || !choices->is_array() || choices->empty()) return std::nullopt;
    const auto& choice = choices->front();
    if (!choice.is_object()) return std::nullopt;

    const nlohmann::json* content = nullptr;
    // A "content" key in the delta wins even when its value is null; the message is consulted only
    // if the delta lacks that key.
    if (const auto delta = choice.find("delta"); delta != choice.end() && delta->is_object() && delta->contains("content")) {
        content = &delta->at("content");
    } else if (const auto message = choice.find("message");
               message != choice.end() && message->is_object() && message->contains("content")) {
        content = &message->at("content");
    }
    if (content == nullptr) return std::nullopt;

    if (content->is_string()) return content->get<std::string>();
    if (content->is_array()) {
        auto joined = join_content_parts(*content);
        // A list without text is reported as no piece, whereas an empty string is returned as is
        // and later dropped by emit_piece.
        if (joined.empty()) return std::nullopt;
        return joined;
    }
    if (content->is_object()) {
        if (content->contains("text")) return string_member(*content, "text");
        return string_member(*content, "content");
    }
    return std::nullopt;
}

// The stored name is trimmed for display, but the zhipu test and the preset lookup take the
// configured name untouched. The HTTP client is built from the parameter because options_ is
// declared after http_client_ and is not yet initialised at that point.
OpenAiCompatibleProvider::OpenAiCompatibleProvider(const ProviderConfig& config, ProviderClientOptions options)
    : provider_name_(trimmed_or_default(config.provider_name, "openai")),
      api_key_(config.api_key.sent()),
      http_client_(detail::make_http_client(detail::remote_client_timeout, options)),
      options_(options),
      is_zhipu_(config.provider_name == "zhipu") {
    const ProviderPreset* preset = find_provider_preset(config.provider_name);
    model_ = trimmed_or_default(config.model, preset ? preset->default_model : fallback_model);
    std::string default_endpoint =
        preset && !preset->default_base_url.empty() ? preset->default_base_url : builtin_chat_completions_url();
    // A base URL that is present but blank resolves to the built-in OpenAI URL, not to the
    // preset's default; only an absent one selects the preset.
    endpoint_ = normalize_chat_completions_url(config.base_url ? *config.base_url : default_endpoint);
}

bool OpenAiCompatibleProvider::credentials_ok() const { return detail::credentials_ok(api_key_, endpoint_); }

http::Request OpenAiCompatibleProvider::make_request(const nlohmann::json& body) const {
    http::Request request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers.push_back({"Content-Type", "application/json"});
    // The key may be empty for a local endpoint, and then no Authorization header is sent at all.
    if (!api_key_.empty()) request.headers.push_back({"Authorization", "Bearer " + api_key_});
    request.body = detail::json_text(body);
    return request;
}

std::expected<void, ProviderError> OpenAiCompatibleProvider::handle_sse_event(std::string_view payload,
                                                                              TranslationText& full_text,
                                                                              StreamSender& sender) {
    // Must come before the parse, since this marker is not valid JSON and would be reported as a
    // broken frame. It only skips the event; reading continues.
    if (text::trim(payload) == "[DONE]") return {};
    nlohmann::json value;
    try {
        // The throwing form of parse is used so that the parser's own description can go into the
        // error text.
        value = nlohmann::json::parse(payload);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(ProviderError::parse_error(std::string("无效 SSE 数据帧: ") + e.what()));
    }
    if (value.is_object()) {
        // Checked before any text is extracted, because a service can report a failure inside a
        // stream that began with a 2xx status. An error object without a string "message" gets the
        // generic text below.
        if (const auto error = value.find("error"); error != value.end()) {
            if (error->is_object()) {
                if (auto message = string_member(*error, "message")) return std::unexpected(ProviderError::request_failed(*message));
            } else if (error->is_string()) {
                return std::unexpected(ProviderError::request_failed(error->get<std::string>()));
            }
            return std::unexpected(ProviderError::request_failed("服务商返回错误"));
        }
    }
    auto piece = extract_delta_content(value);
    // Events without text, such as role or usage chunks, count as handled and let the stream go
    // on.
    if (!piece) return {};
    return detail::emit_piece(std::move(*piece), full_text, sender);
}

std::expected<void, ProviderError> OpenAiCompatibleProvider::translate_stream(const TranslateRequest& request,
                                                                              StreamSender sender,
                                                                              const runtime::CancellationToken& token) {
    // Fails before anything is sent, so a missing key costs no request.
    if (!credentials_ok()) return std::unexpected(ProviderError::invalid_api_key(provider_name_ + " API Key 未设置"));

    nlohmann::json body = {
        {"model", model_},
        {"messages",
         nlohmann::json::array({
             {{"role", "system"}, {"content", std::string(config::TRANSLATION_SYSTEM_PROMPT)}},
             {{"role", "user"}, {"content", config::build_user_message(request.text, request.source_lang, request.target_lang)}},
         })},
        {"stream", true},
    };
    body = add_thinking_disabled(is_zhipu_, std::move(body));

    http::Request post = make_request(body);
    post.streamed = true;
    auto response = detail::send_request(http_client_, post, token, detail::request_failed_from);
    if (!response) return std::unexpected(response.error());

    // The body's end is the reply's end: "[DONE]" is no end marker, and compatible servers
    // that never send it exist.
    auto full_text = detail::read_sse_reply(*response, token, options_, sender,
                                            [](const SseEvent& event, TranslationText& text, StreamSender& out) {
                                                return handle_sse_event(event.data, text, out);
                                            });
    if (!full_text) return std::unexpected(std::move(full_text.error()));
    // Sent even when the text is empty, so the receiver can tell an empty answer from a failed
    // call.
    return detail::send_message(sender, StreamMessage::done(std::move(*full_text)));
}

ProviderTestResult OpenAiCompatibleProvider::test_connection() {
    // Without usable credentials the result is filled in locally and no request is made.
    if (!credentials_ok()) {
        ProviderTestResult result;
        result.error = "API Key 未设置";
        result.provider = provider_name_;
        result.model = model_;
        return result;
    }
    nlohmann::json body = {
        {"model", model_},
        {"messages", nlohmann::json::array({{{"role", "user"}, {"content", "Hello"}}})},
        {"stream", false},
    };
    body = add_thinking_disabled(is_zhipu_, std::move(body));
    // The recorded payload is the body alone; the key travels in a header and so does not appear
    // in it.
    return detail::run_probe(http_client_, make_request(body), body, provider_name_, model_,
                             [](const http::Error& error) { return error.message; });
}

}  // namespace zarvi::ai
