#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error/command_error.hpp"
#include "base/runtime/channel.hpp"
#include "engine/ai/provider.hpp"
#include "engine/translation/translation_service.hpp"
#include "engine/translation/translation_start.hpp"

namespace zarvi::translation {

// One item from a session to its forwarder; the forwarder adds the request id.
struct SessionChunk {
    std::uint64_t sequence = 0;
    std::string content;
};
struct SessionCompleted {
    std::uint64_t sequence = 0;
    std::string full_translation;
};
struct SessionFailed {
    std::uint64_t sequence = 0;
    CommandError error;
};
using TranslationSessionEvent = std::variant<SessionChunk, SessionCompleted, SessionFailed>;

inline constexpr std::size_t session_channel_capacity = 100;

struct SpawnedSession {
    std::string request_id;
    runtime::Receiver<TranslationSessionEvent> events;
};

// Starts the session task for a prepared request and returns at once with the receiving end
// of its event channel. The response part of `prepared` is not used.
SpawnedSession spawn_translation_session(const TranslationService& service, PreparedTranslation prepared);

// The session task: relays the provider's deltas as chunks, then stores the translation and
// sends `completed`, or sends `failed`; ends silently when the request is cancelled or
// replaced. Always logs a start and an end line.
void run_translation_session(TranslationService service, runtime::Sender<TranslationSessionEvent> events,
                             PreparedTranslation prepared);

// How the provider call ended.
struct ProviderElapsed {};
struct ProviderSucceeded {};
using ProviderOutcome = std::variant<ProviderSucceeded, ai::ProviderError, ProviderElapsed>;

// The provider task: translate_stream under `timeout`, counted from this call. When the
// deadline passes the call is abandoned (its own token is cancelled, the request's is not);
// a call that ends at the deadline or later, by a time-out of its own or otherwise, counts
// as elapsed too.
// `abort` lets the session abandon the call early.
ProviderOutcome run_provider_with_timeout(std::shared_ptr<ai::AiProvider> provider, ai::TranslateRequest request,
                                          std::chrono::milliseconds timeout, ai::StreamSender sender,
                                          const runtime::CancellationToken& request_token,
                                          const runtime::CancellationToken& abort);

// "翻译会话结束 request_id=… input_chars=… provider=… elapsed_ms=… outcome=… code=…"
void log_translation_session_end(std::string_view request_id, std::size_t input_chars, std::string_view provider,
                                 runtime::Clock::time_point started_at, std::string_view outcome,
                                 std::optional<std::string_view> code);

// The failure a provider outcome without a `done` message becomes.
CommandError provider_outcome_error(const ProviderOutcome& outcome, const ApiKey& api_key);

// A reply that carried no translation at all.
CommandError empty_translation_error();

}  // namespace zarvi::translation
