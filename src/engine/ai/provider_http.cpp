/*
 * Carries a request from sending to a finished result for the provider clients. A streamed call
 * goes through send_request, then read_sse_reply, where read_stream feeds chunks to a decoder
 * whose events reach the client's handler, and emit_piece both accumulates and forwards the text.
 * Failures travel back as ProviderError values and stop the loop at once. A probe takes the
 * separate path of run_probe, which puts failures into its result.
 */
#include "engine/ai/provider_http.hpp"

#include "engine/ai/http_status.hpp"
#include "engine/ai/streaming.hpp"
#include "engine/provider_rules/provider_registry.hpp"

namespace zarvi::ai::detail {

http::Client make_http_client(std::chrono::milliseconds default_timeout, const ProviderClientOptions& options) {
    return http::Client(http::ClientOptions{options.timeout.value_or(default_timeout)});
}

ProviderError request_failed_from(const http::Error& error) { return ProviderError::request_failed(error.message); }

std::string json_text(const nlohmann::json& body) {
    // The default error handler would throw on invalid UTF-8, for instance in text to be
    // translated; this one substitutes the replacement character. The -1 gives compact output on
    // one line.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool credentials_ok(std::string_view api_key, std::string_view endpoint) {
    return !api_key.empty() || is_local_base_url(endpoint);
}

std::expected<http::Response, ProviderError> send_request(const http::Client& client, const http::Request& request,
                                                          const runtime::CancellationToken& token,
                                                          const TransportErrorMap& map) {
    auto response = client.send(request, &token);
    if (!response) {
        // Cancellation is sorted out before `map` is called, so a client's map never has to handle
        // it.
        if (response.error().kind == http::ErrorKind::cancelled) {
            return std::unexpected(ProviderError::cancelled(std::string(request_cancelled_text)));
        }
        return std::unexpected(map(response.error()));
    }
    const auto status = response->status();
    if (status < 200 || status > 299) {
        // The body is read here because the response is dropped with this return; if it cannot be
        // read, the message ends after "HTTP {status}: ".
        const auto body = read_body_text(*response);
        return std::unexpected(ProviderError::request_failed("HTTP " + http::status_text(status) + ": " + body));
    }
    return std::move(*response);
}

std::expected<void, ProviderError> read_stream(
    http::Response& response, const runtime::CancellationToken& token, const TransportErrorMap& map,
    const std::function<std::expected<void, ProviderError>(std::string_view)>& on_chunk) {
    for (;;) {
        auto chunk = response.next_chunk(&token);
        if (!chunk) {
            if (chunk.error().kind == http::ErrorKind::cancelled) {
                return std::unexpected(ProviderError::cancelled(std::string(request_cancelled_text)));
            }
            return std::unexpected(map(chunk.error()));
        }
        // A chunk has three outcomes: an error, an empty optional for the end of the body, or
        // data. Only the second is success.
        if (!*chunk) return {};
        if (auto handled = on_chunk(**chunk); !handled) return handled;
    }
}

std::string read_body_text(http::Response& response) {
    auto body = response.read_all(default_max_line_bytes);
    if (!body) return {};
    return http::decode_text(*body, response.header("content-type"));
}

std::expected<void, ProviderError> send_message(StreamSender& sender, StreamMessage message) {
    if (!sender.send(std::move(message))) {
        // A failed send is reported as a cancellation, which also ends the read loop above it.
        return std::unexpected(ProviderError::cancelled(std::string(receiver_closed_text)));
    }
    return {};
}

std::expected<void, ProviderError> emit_piece(std::string piece, TranslationText& full_text, StreamSender& sender) {
    if (piece.empty()) return {};
    // Appending comes first so that a piece over the limit is never sent, and the deltas sent
    // always match the accumulated text. The piece is moved only afterwards, as both steps need
    // it.
    if (auto appended = full_text.append(piece); !appended) return appended;
    return send_message(sender, StreamMessage::delta(std::move(piece)));
}

std::expected<std::string, ProviderError> read_sse_reply(http::Response& response,
                                                         const runtime::CancellationToken& token,
                                                         const ProviderClientOptions& options, StreamSender& sender,
                                                         const SseEventHandler& on_event) {
    TranslationText full_text(options.max_translation_chars);
    SseDecoder decoder(options.max_line_bytes);
    // Runs inside feed and finish, while the decoder still holds the type of the event being
    // delivered.
    const auto handle_event = [&](std::string_view data) {
        return on_event(SseEvent{decoder.event_type(), data}, full_text, sender);
    };
    auto streamed = read_stream(response, token, request_failed_from,
                                [&](std::string_view chunk) { return decoder.feed(chunk, handle_event); });
    if (!streamed) return std::unexpected(std::move(streamed.error()));
    // Delivers a last event that no blank line closed. It runs only after the body ended without
    // an error, so a broken connection does not yield a partial event.
    if (auto last = decoder.finish(handle_event); !last) return std::unexpected(std::move(last.error()));
    return full_text.take();
}

// The pointer refers into `value` and is valid only as long as that document lives unchanged. For
// {"delta": {"text": "x"}}, the path {"delta", "text"} gives "x"; {"delta", "text", "y"} gives
// null because a string has no members. An empty path gives `value` itself.
const nlohmann::json* find_member(const nlohmann::json& value, std::initializer_list<std::string_view> path) {
    const nlohmann::json* at = &value;
    for (auto name : path) {
        if (!at->is_object()) return nullptr;
        const auto it = at->find(name);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

// `start` must come from the steady clock, which never runs backwards, so the unsigned result
// cannot wrap.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

ProviderTestResult run_probe(const http::Client& client, const http::Request& request,
                             std::optional<nlohmann::json> payload, std::string provider, std::string model,
                             const std::function<std::string(const http::Error&)>& transport_error_text) {
    ProviderTestResult result;
    result.provider = std::move(provider);
    result.model = std::move(model);
    result.request_payload = std::move(payload);
    const auto start = std::chrono::steady_clock::now();
    auto response = client.send(request);
    // Taken before the body is read below and before the error check, so failed requests report
    // their duration too.
    result.response_time_ms = elapsed_ms(start);
    if (!response) {
        result.error = transport_error_text(response.error());
        return result;
    }
    result.status_code = response->status();
    const auto text = read_body_text(*response);
    // With exceptions off, invalid JSON comes back as a discarded value. A 200 reply holding plain
    // text is therefore still a success, just without raw_response.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (!parsed.is_discarded()) result.raw_response = std::move(parsed);
    result.success = result.status_code >= 200 && result.status_code <= 299;
    if (!result.success) result.error = text;
    return result;
}

}  // namespace zarvi::ai::detail
