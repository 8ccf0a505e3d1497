/*
 * Sends one text to a chat-completions endpoint and takes the Base64 audio out of the JSON reply.
 * Both public synthesis calls run the same exchange, which builds the URL and body from the
 * config, reads a reply of limited size, parses it and puts failures as text into the result. The
 * cancellable call gives that exchange a private token, which the request's token or a deadline
 * watcher can cancel, and works out afterwards which of the two ended it.
 */
#include "engine/speech/speech_synthesis.hpp"

#include <atomic>
#include <expected>
#include <memory>

#include "base/net/http_client.hpp"
#include "base/util/text.hpp"
#include "engine/ai/openai_compatible_provider.hpp"
#include "engine/settings/speech_presets.hpp"

namespace zarvi::speech {
namespace {

constexpr std::string_view xiaomi_id = "xiaomi";
constexpr std::string_view xiaomi_default_model = "mimo-v2-tts";
// Unlike the model default above, this voice and the format below stand in for blank values of
// every provider.
constexpr std::string_view default_voice = "mimo_default";
constexpr std::string_view default_format = "wav";

// A value that is not blank is trimmed too: " wav " gives "wav".
std::string trimmed_or(std::string_view value, std::string_view fallback) {
    const auto trimmed = text::trim(value);
    return std::string(trimmed.empty() ? fallback : trimmed);
}

std::uint64_t elapsed_ms(runtime::Clock::time_point since) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(runtime::Clock::now() - since).count());
}

// The path is tested first because at() throws when it is missing. A value of another type, such
// as null, counts as absent.
std::optional<std::string> string_at(const nlohmann::json& value, const char* pointer) {
    const nlohmann::json::json_pointer at(pointer);
    if (!value.contains(at)) return std::nullopt;
    const auto& found = value.at(at);
    if (!found.is_string()) return std::nullopt;
    return found.get<std::string>();
}

// Tells an abandoned exchange, which has no result, from a failed one, whose result carries the
// error.
struct Abandoned {};

// The audio string of a reply, moved out of it.
std::optional<std::string> take_speech_audio(nlohmann::json& value) {
    // Same order as extract_speech_audio: a null under message still lets delta be tried.
    for (const char* pointer : {"/choices/0/message/audio/data", "/choices/0/delta/audio/data"}) {
        const nlohmann::json::json_pointer at(pointer);
        if (!value.contains(at)) continue;
        auto& found = value.at(at);
        // This leaves a moved-from string inside the JSON, so the caller must not use the reply as
        // a record afterwards.
        if (found.is_string()) return std::move(found.get_ref<std::string&>());
    }
    return std::nullopt;
}

// Whether the reply's JSON is kept in the result (a test shows it) or only its audio.
enum class Reply { keep, audio_only };

// The exchange itself; with a token every wait races it and a cancelled token abandons it.
// The reply is held once: its body is parsed and then let go, and the audio string is the
// one inside the parsed reply.
std::expected<SpeechSynthesisResult, Abandoned> exchange(const SpeechProviderConfig& config, std::string_view text,
                                                         const runtime::CancellationToken* token, Reply reply) {
    SpeechSynthesisResult result;
    result.request_payload = speech_request_body(config, text);

    const http::Client client(http::ClientOptions{std::chrono::milliseconds(speech_client_timeout)});

    http::Request request;
    request.method = "POST";
    request.url = speech_endpoint_url(config);
    request.headers.push_back({"Content-Type", "application/json"});
    const std::string& key = config.api_key.sent();
    // With a key, both headers carry it; without one, neither is sent.
    if (!key.empty()) {
        request.headers.push_back({"Authorization", "Bearer " + key});
        request.headers.push_back({"api-key", key});
    }
    request.body = result.request_payload.dump();

    const auto t0 = runtime::Clock::now();
    auto response = client.send(request, token);
    // Taken as soon as send returns, on failure as well, so reading the body below is not counted.
    result.response_time_ms = elapsed_ms(t0);
    if (!response) {
        if (response.error().kind == http::ErrorKind::cancelled) return std::unexpected(Abandoned{});
        // There is no reply here, so status_code stays 0 beside the error text.
        result.error = response.error().message;
        return result;
    }

    // Set before the body is read, so that a reply which is too large still reports its status.
    result.status_code = response->status();
    std::string body;
    if (auto read = response->read_all(speech_max_reply_bytes, token)) {
        body = http::decode_body(std::move(*read), response->header("Content-Type"));
    } else if (read.error().kind == http::ErrorKind::cancelled) {
        return std::unexpected(Abandoned{});
    } else if (read.error().kind == http::ErrorKind::body_too_large) {
        // Read no further: the connection closes with the response.
        result.error = speech_reply_too_large_text();
        return result;
    }

    // With exceptions off, malformed text gives a discarded value instead of a throw, and
    // raw_response then stays empty.
    auto parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_discarded()) result.raw_response = std::move(parsed);

    const bool ok = result.status_code >= 200 && result.status_code <= 299;
    if (ok && result.raw_response) {
        // The swap gives the buffer's memory back at once, which clear() need not do. The audio
        // now lives in the parsed JSON, and a reply may be as long as 32 MiB.
        std::string().swap(body);
        if (reply == Reply::keep) {
            // Copied, not moved, so that raw_response still shows the whole reply.
            result.audio_base64 = extract_speech_audio(*result.raw_response);
        } else {
            result.audio_base64 = take_speech_audio(*result.raw_response);
            result.raw_response.reset();
        }
        if (result.audio_base64) {
            result.success = true;
        } else {
            result.error = std::string(speech_no_audio_in_reply_text);
        }
    } else if (ok) {
        result.error = std::string(speech_reply_not_json_text);
    } else {
        // Outside 200 to 299 the body itself is the error text, whether it is JSON or not.
        result.error = std::move(body);
    }
    return result;
}

}  // namespace

std::string speech_reply_too_large_text() {
    return "语音服务商响应超过 " + std::to_string(speech_max_reply_bytes) + " 字节，已停止接收";
}

// Returns a copy and leaves the reply as it was; when both places hold a string, message wins.
std::optional<std::string> extract_speech_audio(const nlohmann::json& value) {
    if (auto audio = string_at(value, "/choices/0/message/audio/data")) return audio;
    return string_at(value, "/choices/0/delta/audio/data");
}

std::string speech_endpoint_url(const SpeechProviderConfig& config) {
    // Only presence is tested, so a base_url that is set but empty still takes this branch.
    if (config.base_url) return ai::normalize_chat_completions_url(*config.base_url);
    if (config.provider_name == xiaomi_id) {
        const auto* preset = find_speech_provider_preset(xiaomi_id);
        // When the preset or its URL is missing, control falls through to the built-in endpoint.
        if (preset && preset->default_base_url) return ai::normalize_chat_completions_url(*preset->default_base_url);
    }
    return ai::normalize_chat_completions_url(ai::builtin_chat_completions_url());
}

nlohmann::json speech_request_body(const SpeechProviderConfig& config, std::string_view text) {
    // Only xiaomi has a model to fall back on; for another provider a blank model is sent as an
    // empty string.
    const std::string model =
        trimmed_or(config.model, config.provider_name == xiaomi_id ? xiaomi_default_model : std::string_view{});
    // Nested braces of string-keyed pairs become objects, while array() makes messages a list even
    // with its single entry.
    return nlohmann::json{
        {"model", model},
        {"messages", nlohmann::json::array({{{"role", "assistant"}, {"content", std::string(text)}}})},
        {"audio", {{"voice", trimmed_or(config.voice, default_voice)},
                   {"format", trimmed_or(config.audio_format, default_format)}}},
        {"stream", false},
    };
}

// Keeps the parsed reply beside a copy of its audio, so a large reply takes about twice its size
// while the result lives.
SpeechSynthesisResult synthesize_speech(const SpeechProviderConfig& config, std::string_view text) {
    // Without a token nothing can abandon the exchange.
    return std::move(*exchange(config, text, nullptr, Reply::keep));
}

SpeechOutcome synthesize_speech_cancellable(const SpeechProviderConfig& config, std::string_view text,
                                            const runtime::CancellationToken& token,
                                            std::optional<runtime::Clock::time_point> deadline) {
    // The exchange waits on a token of its own, which the request's token or the deadline
    // cancels; so a time-out abandons the exchange without cancelling the request.
    const runtime::CancellationToken abandon;
    // Linked before the exchange starts, so that a cancel during it ends its waits. The captured
    // copy must share its state with abandon, since the exchange waits on the original.
    const auto link = token.on_cancel([abandon] { abandon.cancel(); });
    // Shared with the watcher, which runs as a task of its own and may still hold the flag after
    // this call has returned.
    auto timed_out = std::make_shared<std::atomic<bool>>(false);
    if (deadline) {
        runtime::spawn([abandon, timed_out, at = *deadline] {
            // False means the deadline came before any cancel. The flag is set before the cancel,
            // so an exchange ended by the watcher finds it already true below. If the request is
            // cancelled 5 s into a 30 s limit, the wait returns true and the flag stays false.
            if (!abandon.wait_until(at)) {
                timed_out->store(true);
                abandon.cancel();
            }
        });
    }

    auto result = exchange(config, text, &abandon, Reply::audio_only);
    abandon.cancel();  // releases the deadline watcher

    if (token.is_cancelled()) return SpeechCancelled{};
    // The flag matters only when there is no result: an exchange that finished just as the
    // deadline passed still returns its result.
    if (!result) return timed_out->load() ? SpeechOutcome{SpeechTimedOut{}} : SpeechOutcome{SpeechCancelled{}};
    return std::move(*result);
}

}  // namespace zarvi::speech
