/*
 * Runs one translation from the provider call to its closing event. The session task starts a
 * provider task, which in turn runs the call in a task of its own so that a deadline can abandon
 * it. Text comes back over a bounded channel and is relayed as numbered events until that channel
 * closes; then the provider's outcome is collected and the result is stored and announced, or a
 * failure is sent. The session registry decides who may finish: finish_session must succeed before
 * the history row is committed or a closing event goes out.
 */
#include "engine/translation/translation_session.hpp"

#include <exception>
#include <memory>
#include <utility>

#include "base/config/prompts.hpp"
#include "base/logger/logger.hpp"
#include "base/runtime/task_pool.hpp"
#include "base/util/text.hpp"
#include "engine/secrets/key_redaction.hpp"
#include "storage/repositories/history.hpp"

namespace zarvi::translation {
namespace {

constexpr std::string_view translation_failed_key = "errors.translationFailed";

// These errors share one message key, so only the code, the message and the retry flag tell them
// apart.
CommandError session_error(std::string code, std::string message, bool retryable) {
    return new_command_error(std::move(code), std::string(translation_failed_key), std::move(message), retryable);
}

// Fires its token on destruction: marks the end of a task whatever way it ends.
struct FinishSignal {
    explicit FinishSignal(runtime::CancellationToken t) : token(std::move(t)) {}
    // Copies of a token share its state, so a copied signal would announce the end as soon as the
    // first copy was destroyed.
    FinishSignal(const FinishSignal&) = delete;
    FinishSignal& operator=(const FinishSignal&) = delete;
    ~FinishSignal() { token.cancel(); }
    runtime::CancellationToken token;
};

// Rethrows the exception in flight to learn its type, so it may be called only from inside a catch
// block; with no active exception, `throw;` terminates the process.
std::string describe_current_exception() {
    try {
        throw;
    } catch (const std::exception& e) {
        return std::string("翻译任务异常结束: ") + e.what();
    } catch (...) {
        return "翻译任务异常结束";
    }
}

}  // namespace

CommandError empty_translation_error() {
    return session_error("TRANSLATION_FAILED", "服务商未返回任何译文，请检查 API 地址与模型", true);
}

CommandError provider_outcome_error(const ProviderOutcome& outcome, const ApiKey& api_key) {
    if (std::holds_alternative<ProviderElapsed>(outcome)) {
        return session_error("TRANSLATION_TIMEOUT", "翻译请求超时，请重试", true);
    }
    // A successful call gets here only when its stream closed without a done message, so it counts
    // as a failure too.
    if (std::holds_alternative<ProviderSucceeded>(outcome)) {
        return session_error("TRANSLATION_FAILED", "翻译流未返回完成事件", true);
    }
    const auto& error = std::get<ai::ProviderError>(outcome);
    if (error.kind == ai::ProviderError::Kind::Cancelled) {
        return session_error("TRANSLATION_CANCELLED", error.message, false);
    }
    // A provider's error text may repeat the key it was sent, so the text goes through the
    // sanitizer together with that key.
    return session_error("TRANSLATION_FAILED", sanitize_provider_error(error.display(), api_key), true);
}

void log_translation_session_end(std::string_view request_id, std::size_t input_chars, std::string_view provider,
                                 runtime::Clock::time_point started_at, std::string_view outcome,
                                 std::optional<std::string_view> code) {
    // The cast drops fractions: 1.9 ms is logged as 1.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(runtime::Clock::now() - started_at).count();
    std::string line = "翻译会话结束 request_id=";
    line.append(request_id)
        .append(" input_chars=")
        .append(std::to_string(input_chars))
        .append(" provider=")
        .append(provider)
        .append(" elapsed_ms=")
        .append(std::to_string(elapsed))
        .append(" outcome=")
        .append(outcome)
        .append(" code=")
        .append(code.value_or("-"));
    log("INFO", line);
}

ProviderOutcome run_provider_with_timeout(std::shared_ptr<ai::AiProvider> provider, ai::TranslateRequest request,
                                          std::chrono::milliseconds timeout, ai::StreamSender sender,
                                          const runtime::CancellationToken& request_token,
                                          const runtime::CancellationToken& abort) {
    // Taken before the call is spawned, so time spent waiting for the task to start counts against
    // the timeout.
    const auto deadline = runtime::Clock::now() + timeout;
    // The call gets a token of its own so that the deadline can abandon it without
    // cancelling the request; the request's token and the session's abort reach it.
    runtime::CancellationToken call_token;
    auto on_request = request_token.on_cancel([t = call_token] { t.cancel(); });
    auto on_abort = abort.on_cancel([t = call_token] { t.cancel(); });

    runtime::CancellationToken finished;
    // Shared with the call because this function returns at the deadline while the call may still
    // be running; a plain local would be gone when the call writes its end time.
    auto ended_at = std::make_shared<runtime::Clock::time_point>();
    auto call = runtime::spawn_with_handle(
        [provider = std::move(provider), request = std::move(request), sender = std::move(sender), call_token,
         finished, ended_at]() mutable -> std::expected<void, ai::ProviderError> {
            // Declared first so that it is destroyed last: the end time is written and the
            // provider released before `finished` fires. It also fires when translate_stream
            // throws, so the waiter need not sit out the whole timeout.
            const FinishSignal signal{finished};
            auto owned = std::move(provider);
            auto result = owned->translate_stream(request, std::move(sender), call_token);
            *ended_at = runtime::Clock::now();
            return result;
        });

    if (!finished.wait_until(deadline)) {
        // The call is told to stop, but its result is not collected on this path.
        call_token.cancel();
        return ProviderElapsed{};
    }
    auto result = call.join();
    // A call that ended at the deadline or after it was still open when the time was up,
    // whichever wait woke first: a client's own silence limit equal to this one, or this
    // thread woken late, must not turn the time-out into another failure.
    if (*ended_at >= deadline) return ProviderElapsed{};
    if (!result) return std::move(result.error());
    return ProviderSucceeded{};
}

SpawnedSession spawn_translation_session(const TranslationService& service, PreparedTranslation prepared) {
    auto [sender, receiver] = runtime::make_channel<TranslationSessionEvent>(session_channel_capacity);
    // Copied before `prepared` moves into the task, since the caller needs the id as well.
    std::string request_id = prepared.request_id;
    runtime::spawn([service, sender = std::move(sender), prepared = std::move(prepared)]() mutable {
        run_translation_session(std::move(service), std::move(sender), std::move(prepared));
    });
    return SpawnedSession{.request_id = std::move(request_id), .events = std::move(receiver)};
}

void run_translation_session(TranslationService service, runtime::Sender<TranslationSessionEvent> events,
                             PreparedTranslation prepared) {
    const auto started_at = runtime::Clock::now();
    // These references point into `prepared`, which lives until this function returns. Only its
    // provider is moved out below; the request is copied because the history row still needs it.
    const std::string& id = prepared.request_id;
    const runtime::CancellationToken& token = prepared.cancel_token;
    const std::string& provider_name = prepared.config.provider_name;
    const ApiKey& api_key = prepared.config.api_key;
    const std::size_t input_chars = text::char_count(prepared.request.text);
    log("INFO", "翻译会话开始 request_id=" + id + " input_chars=" + std::to_string(input_chars) +
                    " provider=" + provider_name);

    auto end = [&](std::string_view outcome, std::optional<std::string_view> code = std::nullopt) {
        log_translation_session_end(id, input_chars, provider_name, started_at, outcome, code);
    };

    // The sender moves into the provider task, and the stream closes once the call has let go of
    // it; that close is the normal way out of the loop below.
    auto [stream_sender, stream] = runtime::make_channel<ai::StreamMessage>(session_channel_capacity);
    runtime::CancellationToken abort;
    auto provider_task = runtime::spawn_with_handle(
        [provider = std::shared_ptr<ai::AiProvider>(std::move(prepared.provider)), request = prepared.request,
         timeout = service.timeout, sender = std::move(stream_sender), token, abort]() mutable {
            return run_provider_with_timeout(std::move(provider), std::move(request), timeout, std::move(sender),
                                             token, abort);
        });

    // Chunks count from 1 and the closing event takes the next number: after chunks 1, 2 and 3,
    // `completed` or `failed` carries 4.
    std::uint64_t sequence = 1;
    std::optional<std::string> full_text;
    for (;;) {
        auto message = stream.recv(token);
        if (!message) {
            if (message.error() == runtime::RecvError::closed) break;
            abort.cancel();
            return end("cancelled");
        }
        // Checked again after each receive, because the request may have been cancelled or
        // replaced while the message was waiting; its text must not be relayed then.
        if (token.is_cancelled() || !service.sessions.is_current_session(id)) {
            abort.cancel();
            return end("cancelled");
        }
        // The full text is kept rather than sent, and reading goes on until the stream closes. A
        // second done message would replace the first.
        if (message->kind == ai::StreamMessage::Kind::done) {
            full_text = std::move(message->text);
            continue;
        }
        // When a chunk cannot be delivered the session has no further use, so it is cancelled in
        // the registry and the provider call is abandoned.
        if (!events.send(SessionChunk{.sequence = sequence, .content = std::move(message->text)}, token)) {
            service.sessions.cancel_session(id);
            abort.cancel();
            return end("cancelled");
        }
        ++sequence;
    }

    ProviderOutcome outcome = ProviderSucceeded{};
    std::optional<CommandError> task_error;
    // An exception from the provider task comes out of join; it is turned into an error here so
    // that the session can still send `failed` and log its end.
    try {
        outcome = provider_task.join();
    } catch (...) {
        task_error = session_error("TRANSLATION_TASK_FAILED",
                                   sanitize_provider_error(describe_current_exception(), api_key), true);
    }
    // Comes before the outcome is looked at, so that a provider error caused by the cancellation
    // itself is not sent as a failure.
    if (token.is_cancelled() || !service.sessions.is_current_session(id)) return end("cancelled");

    // Stays empty when no done message came, which keeps that case apart from a done message with
    // blank text.
    std::optional<std::string> cleaned;
    if (full_text) cleaned = config::clean_model_output(*full_text);
    // A reply that carried no text is a failure: an empty translation is not worth a
    // history row, and "completed" would hide a wrong endpoint or model.
    const bool empty_reply = cleaned && text::is_blank(*cleaned);

    // Usable text wins over the outcome: if the done message arrived and the call then timed out
    // or threw, the translation is still stored and completed.
    if (cleaned && !empty_reply) {
        // History is secondary: a database failure is logged and the translation is delivered all
        // the same. Only a cancellation ends the session here.
        std::optional<db::Transaction> transaction;
        auto begun = service.db.begin(token);
        if (begun) {
            transaction.emplace(std::move(*begun));
        } else if (begun.error().is_cancelled()) {
            return end("cancelled");
        } else {
            log("ERROR", "创建历史事务失败 request_id=" + id + ": " + begun.error().message);
        }
        if (transaction) {
            NewHistoryEntry entry{.source_text = prepared.request.text,
                                  .translated_text = *cleaned,
                                  .source_lang = prepared.request.source_lang,
                                  .target_lang = prepared.request.target_lang,
                                  .provider = provider_name,
                                  .model = prepared.config.model};
            if (auto inserted = insert_history_entry(*transaction, entry, token); !inserted) {
                if (inserted.error().is_cancelled()) return end("cancelled");  // rolled back
                log("ERROR", "保存翻译历史失败 request_id=" + id + ": " + inserted.error().message);
                // Drops the failed transaction, so the commit below is skipped.
                transaction.reset();
            }
        }
        // The row is inserted but not yet committed, so a request that loses its place at this
        // point leaves no history behind.
        if (token.is_cancelled() || !service.sessions.finish_session(id)) return end("cancelled");
        if (transaction) {
            if (auto committed = transaction->commit(); !committed) {
                log("ERROR", "提交翻译历史失败 request_id=" + id + ": " + committed.error().message);
            }
        }
        // Sent without the token, because the session is already finished and a late cancellation
        // should not hold back the result. If the send fails, the row stays committed and only the
        // log says cancelled.
        if (!events.send(SessionCompleted{.sequence = sequence, .full_translation = std::move(*cleaned)})) {
            return end("cancelled");
        }
        return end("completed");
    }

    // A blank reply is reported first, even if the task threw as well; the provider's outcome is
    // consulted only when neither applies.
    CommandError error = empty_reply ? empty_translation_error()
                         : task_error ? std::move(*task_error)
                                      : provider_outcome_error(outcome, api_key);
    if (token.is_cancelled() || !service.sessions.finish_session(id)) return end("cancelled");
    // Copied because `error` moves into the event, while the end line still needs its code.
    const std::string code = error.code;
    if (!events.send(SessionFailed{.sequence = sequence, .error = std::move(error)})) return end("cancelled");
    // A provider can report a cancellation although the request's token never fired; the event is
    // still `failed`, but the log records it as cancelled.
    end(code == "TRANSLATION_CANCELLED" ? "cancelled" : "failed", code);
}

}  // namespace zarvi::translation
