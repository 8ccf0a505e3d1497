/*
 * Streams translations from an Ollama server and tests whether it answers. A translation is one
 * POST whose reply arrives as JSON lines: chunks pass through a line splitter, are parsed, and go
 * to handle_ndjson_line, which emits text, reports an error or notes the closing line. The done
 * message with the whole text is sent only if that closing line came. The connection test instead
 * fetches the model list, at an address derived from the chat endpoint.
 */
#include "engine/ai/ollama_provider.hpp"

#include <array>

#include "base/config/prompts.hpp"
#include "base/util/text.hpp"
#include "engine/ai/provider_http.hpp"
#include "engine/ai/streaming.hpp"

namespace zarvi::ai {
namespace {

constexpr std::string_view default_ollama_model = "llama3.2";

}  // namespace

// Works on the plain text of the address. Trailing slashes go first, so that "/api/chat/" is
// recognised like "/api/chat".
std::string ollama_tags_url(std::string_view endpoint) {
    while (endpoint.ends_with('/')) endpoint.remove_suffix(1);
    static constexpr std::array<std::string_view, 4> suffixes{"/api/chat", "/api/generate", "/api/embeddings",
                                                              "/api/embed"};
    for (auto suffix : suffixes) {
        if (endpoint.ends_with(suffix)) {
            endpoint.remove_suffix(suffix.size());
            return std::string(endpoint) + "/api/tags";
        }
    }
    if (endpoint.ends_with("/api")) return std::string(endpoint) + "/tags";
    if (endpoint.ends_with("/api/tags")) return std::string(endpoint);
    return std::string(endpoint) + "/api/tags";
}

// Gives connection failures and time-outs their own kinds and texts; other errors keep the
// client's message. Both the translation and the connection test use it.
ProviderError map_ollama_error(const http::Error& error) {
    if (error.kind == http::ErrorKind::connect) {
        return ProviderError::service_unavailable("无法连接到 Ollama 服务，请确保 Ollama 正在运行");
    }
    if (error.kind == http::ErrorKind::timeout) return ProviderError::timeout("Ollama 请求超时");
    return ProviderError::request_failed(error.message);
}

OllamaProvider::OllamaProvider(const ProviderConfig& config, ProviderClientOptions options)
    : api_key_(config.api_key.sent()),
      model_(text::trim(config.model)),
      http_client_(detail::make_http_client(detail::ollama_client_timeout, options)),
      options_(options) {
    if (model_.empty()) model_ = default_ollama_model;
    // As in the Claude client, a configured address is used complete, with no path added.
    const auto base = config.base_url ? text::trim(*config.base_url) : std::string_view();
    endpoint_ = std::string(base.empty() ? ollama_default_endpoint : base);
}

// Handles one parsed line. An error member wins over everything else, and `done` is only ever set,
// so the caller starts it at false.
std::expected<void, ProviderError> OllamaProvider::handle_ndjson_line(const nlohmann::json& value,
                                                                      TranslationText& full_text, StreamSender& sender,
                                                                      bool& done) {
    if (value.is_object()) {
        if (const auto error = value.find("error"); error != value.end() && error->is_string()) {
            return std::unexpected(ProviderError::request_failed(error->get<std::string>()));
        }
        // Only the JSON value true counts, not 1 or "true". The function goes on afterwards,
        // because the closing line may carry text as well.
        if (const auto closing = value.find("done"); closing != value.end() && *closing == true) done = true;
    }
    if (const auto* content = detail::find_member(value, {"message", "content"}); content && content->is_string()) {
        return detail::emit_piece(content->get<std::string>(), full_text, sender);
    }
    return {};
}

std::expected<void, ProviderError> OllamaProvider::translate_stream(const TranslateRequest& request,
                                                                    StreamSender sender,
                                                                    const runtime::CancellationToken& token) {
    const nlohmann::json body = {
        {"model", model_},
        {"messages",
         nlohmann::json::array({
             {{"role", "system"}, {"content", std::string(config::TRANSLATION_SYSTEM_PROMPT)}},
             {{"role", "user"}, {"content", config::build_user_message(request.text, request.source_lang, request.target_lang)}},
         })},
        {"stream", true},
    };
    http::Request post;
    post.method = "POST";
    post.url = endpoint_;
    post.headers.push_back({"Content-Type", "application/json"});
    // The key is optional: without one the request is sent with no authorization header and no
    // prior credentials check.
    if (!api_key_.empty()) post.headers.push_back({"Authorization", "Bearer " + api_key_});
    post.body = detail::json_text(body);
    post.streamed = true;

    auto response = detail::send_request(http_client_, post, token, map_ollama_error);
    if (!response) return std::unexpected(response.error());

    // These three outlive the single chunks: the text grows across them, the splitter keeps a line
    // that a chunk has cut in two, and `done` is judged after the whole body.
    TranslationText full_text(options_.max_translation_chars);
    LineSplitter lines(options_.max_line_bytes);
    bool done = false;
    const auto handle_values = [&](const std::vector<nlohmann::json>& values) -> std::expected<void, ProviderError> {
        // The first failure stops the loop, and the values after it are not handled.
        for (const auto& value : values) {
            if (auto handled = handle_ndjson_line(value, full_text, sender, done); !handled) return handled;
        }
        return {};
    };
    auto streamed = detail::read_stream(*response, token, map_ollama_error,
                                        [&](std::string_view chunk) -> std::expected<void, ProviderError> {
                                            auto complete = lines.push(chunk);
                                            if (!complete) return std::unexpected(complete.error());
                                            // Every line of the chunk is parsed before any is handled.
                                            auto values = parse_ndjson_lines(*complete);
                                            if (!values) return std::unexpected(values.error());
                                            return handle_values(*values);
                                        });
    if (!streamed) return streamed;
    // A last line without a newline is still in the splitter when the body ends. If it were not
    // handled here, a closing line sent that way would be missed and a complete reply reported as
    // cut short.
    auto last = finish_ndjson(lines);
    if (!last) return std::unexpected(last.error());
    if (auto handled = handle_values(*last); !handled) return handled;
    // A body that ends before the closing line is a reply cut short, however cleanly it ends.
    if (!done) return std::unexpected(ProviderError::request_failed(std::string(reply_cut_short_text)));

    return detail::send_message(sender, StreamMessage::done(full_text.take()));
}

ProviderTestResult OllamaProvider::test_connection() {
    // Listing the models needs no text generation. The configured model is only named in the
    // result; this request does not ask for it.
    const auto tags_url = ollama_tags_url(endpoint_);
    http::Request get;
    get.method = "GET";
    get.url = tags_url;
    if (!api_key_.empty()) get.headers.push_back({"Authorization", "Bearer " + api_key_});
    // A GET has no body, so the address itself is given as the request payload.
    return detail::run_probe(http_client_, get, nlohmann::json{{"url", tags_url}}, "ollama", model_,
                             [](const http::Error& error) { return map_ollama_error(error).display(); });
}

}  // namespace zarvi::ai
