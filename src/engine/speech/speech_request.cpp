/*
 * Runs one speech request from input text to audio or error. It opens a session, resolves the
 * enabled provider, synthesises under the session's token and a deadline, closes the session and
 * maps the outcome to a result. The session registry has the final say: a request it no longer
 * holds is reported as cancelled, even if audio has arrived. Once the start line is logged, each
 * way out also logs an end line with the same request id.
 */
#include "engine/speech/speech_request.hpp"

#include <chrono>
#include <limits>

#include "base/logger/logger.hpp"
#include "base/runtime/task_pool.hpp"
#include "base/util/text.hpp"
#include "engine/secrets/key_redaction.hpp"
#include "engine/settings/ready_provider.hpp"

namespace zarvi::speech {
namespace {

CommandError synthesis_failed(std::string message) {
    return new_command_error("SPEECH_SYNTHESIS_FAILED", "errors.speechSynthesisFailed", std::move(message), true);
}

// Passing no id selects the enabled profile under the strict serving rules, so a missing key or an
// incomplete profile is reported before any request is sent.
std::expected<SpeechProviderConfig, CommandError> resolve_now(const SpeechService& service) {
    auto ready = load_ready_provider(service.db, *service.secret_store, ProviderKind::speech, std::nullopt);
    if (!ready) return std::unexpected(std::move(ready.error()));
    return SpeechProviderConfig{std::move(ready->provider_name), std::move(ready->api_key),
                                std::move(ready->model),         std::move(ready->base_url),
                                std::move(ready->voice),         std::move(ready->audio_format)};
}

// Adding a huge timeout to the current time would overflow the clock, so the room left is measured
// first. Example: with 1000 ms of room, a timeout of 999 ms gives a deadline and 1000 ms gives
// none, which means no limit.
std::optional<runtime::Clock::time_point> deadline_after(std::chrono::milliseconds timeout) {
    const auto now = runtime::Clock::now();
    const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(runtime::Clock::time_point::max() - now);
    if (timeout >= room) return std::nullopt;  // too far to represent: no limit
    return now + timeout;
}

}  // namespace

nlohmann::ordered_json to_json(const SpeechResult& result) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["request_id"] = result.request_id;
    value["provider"] = result.provider;
    value["model"] = result.model;
    value["audio_format"] = result.audio_format;
    value["audio_base64"] = result.audio_base64;
    return value;
}

// Serves temporaries without copying the audio text, which can be large. The audio is taken out
// first, so the overload above writes an empty member in the usual position, and that member is
// then filled by move. The named parameter is an lvalue, so the inner call picks the const
// overload and does not recurse.
nlohmann::ordered_json to_json(SpeechResult&& result) {
    auto audio = std::move(result.audio_base64);
    auto value = to_json(result);
    value["audio_base64"] = std::move(audio);
    return value;
}

CommandError speech_cancelled_error() {
    return new_command_error("SPEECH_CANCELLED", "errors.speechCancelled", "语音请求已取消", false);
}

CommandError speech_timeout_error() {
    return new_command_error("SPEECH_TIMEOUT", "errors.speechTimeout", "语音请求超时", true);
}

std::optional<std::expected<SpeechProviderConfig, CommandError>> resolve_active_speech_provider(
    const std::shared_ptr<SpeechService>& service, const runtime::CancellationToken& token) {
    // The outer optional is empty when cancellation won the race; otherwise it holds the
    // configuration or the error. The lambda holds its own shared pointer, which keeps the service
    // alive for as long as the work needs it.
    return runtime::race(token, [service] { return resolve_now(*service); });
}

std::expected<SpeechResult, CommandError> build_speech_result(const std::string& request_id,
                                                              const SpeechProviderConfig& config,
                                                              SpeechSynthesisResult result) {
    if (result.success && result.audio_base64) {
        return SpeechResult{request_id, config.provider_name, config.model, config.audio_format,
                            std::move(*result.audio_base64)};
    }
    // A success without audio is still a failure for the caller, who has nothing to play.
    if (result.success) return std::unexpected(synthesis_failed("响应中没有音频数据"));
    // The provider's own message is preferred; the HTTP status stands in when there is none.
    const std::string message =
        result.error ? *result.error : "语音合成失败（HTTP " + std::to_string(result.status_code) + "）";
    // The key is passed along so that the message is sanitised against it before it leaves in the
    // error.
    return std::unexpected(synthesis_failed(sanitize_provider_error(message, config.api_key)));
}

void log_speech_session_end(std::string_view request_id, std::size_t input_chars, std::string_view provider,
                            runtime::Clock::time_point started, std::string_view outcome,
                            std::optional<std::string_view> code) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(runtime::Clock::now() - started).count();
    std::string line = "语音会话结束 request_id=";
    line.append(request_id);
    line += " input_chars=" + std::to_string(input_chars);
    line += " provider=";
    line.append(provider);
    line += " elapsed_ms=" + std::to_string(elapsed);
    line += " outcome=";
    line.append(outcome);
    line += " code=";
    // A dash marks the absence of an error code, so the line has the same fields for each outcome.
    line.append(code.value_or("-"));
    log("INFO", line);
}

std::expected<SpeechResult, CommandError> run_speech_request(const std::shared_ptr<SpeechService>& service,
                                                             std::string_view text) {
    // An owned copy, used both for the character count and for the synthesis, so the logged length
    // matches what is sent.
    const std::string trimmed(text::trim(text));
    // Tested before a session is opened, so blank input leaves the session registry untouched.
    if (trimmed.empty()) {
        return std::unexpected(new_command_error("EMPTY_TEXT", "errors.emptyText", "输入文本不能为空", false));
    }

    auto [request_id, token] = service->sessions.begin_session();

    auto resolved = resolve_active_speech_provider(service, token);
    if (!resolved) {
        // This exit and the next must close the session themselves, because the regular close
        // comes only after synthesis.
        service->sessions.finish_session(request_id);
        return std::unexpected(speech_cancelled_error());
    }
    if (!*resolved) {
        service->sessions.finish_session(request_id);
        return std::unexpected(resolved->error());
    }
    const SpeechProviderConfig config = std::move(**resolved);

    // Replaced or cancelled while resolving: the registry no longer holds this request.
    if (token.is_cancelled() || !service->sessions.is_current_session(request_id)) {
        return std::unexpected(speech_cancelled_error());
    }

    // Taken after the provider is resolved, so the logged time leaves out the database and key
    // lookups.
    const auto started = runtime::Clock::now();
    const std::size_t input_chars = text::char_count(trimmed);
    log("INFO", "语音会话开始 request_id=" + request_id + " input_chars=" + std::to_string(input_chars) +
                    " provider=" + config.provider_name);

    // The deadline is computed at this point, so time spent resolving the provider does not use up
    // the timeout.
    auto outcome = synthesize_speech_cancellable(config, trimmed, token, deadline_after(service->timeout));
    // The session is closed before the outcome is examined, so the later returns need no cleanup.
    // A false result means the registry had already dropped this request.
    const bool finished = service->sessions.finish_session(request_id);

    auto end = [&](std::string_view result, std::optional<std::string_view> code = std::nullopt) {
        log_speech_session_end(request_id, input_chars, config.provider_name, started, result, code);
    };
    // Cancellation is tested first and outranks the rest: a request dropped from the registry is
    // reported as cancelled even when it also timed out or succeeded.
    if (!finished || std::holds_alternative<SpeechCancelled>(outcome)) {
        end("cancelled");
        return std::unexpected(speech_cancelled_error());
    }
    if (std::holds_alternative<SpeechTimedOut>(outcome)) {
        end("failed", "SPEECH_TIMEOUT");
        return std::unexpected(speech_timeout_error());
    }
    // The variant can only hold a synthesis result here, since the two other outcomes returned
    // above.
    auto result = build_speech_result(request_id, config, std::move(std::get<SpeechSynthesisResult>(outcome)));
    if (!result) {
        end("failed", result.error().code);
        return std::unexpected(result.error());
    }
    end("completed");
    return result;
}

bool cancel_speech(const SpeechService& service, const std::optional<std::string>& request_id) {
    // Reports whether the registry had a session to cancel. The request itself learns of it
    // through its token or its registry checks and ends in its own call.
    return service.sessions.cancel_session(request_id).has_value();
}

}  // namespace zarvi::speech
