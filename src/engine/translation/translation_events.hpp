#pragma once
// The "translation://event" stream: its payloads, the broadcast of each, and the start and
// cancel of a request, which are where the stream begins and where it is cut short.

#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "base/error/command_error.hpp"
#include "base/runtime/channel.hpp"
#include "engine/requests/session_registry.hpp"
#include "engine/translation/translation_request.hpp"
#include "engine/translation/translation_service.hpp"
#include "engine/translation/translation_session.hpp"
#include "engine/translation/translation_start.hpp"
#include "platform/shell.hpp"

namespace zarvi::translation {

inline constexpr std::string_view translation_event_name = "translation://event";
inline constexpr std::uint64_t cancelled_sequence = std::numeric_limits<std::uint64_t>::max();

// The payload of "translation://event": {"type": variant name, "data": its fields}.
struct TranslationStarted {
    std::string request_id;
    std::uint64_t sequence = 0;
    std::string provider;
    std::string model;
    std::string detected_source_lang;
    std::string target_lang;
};
struct TranslationChunk {
    std::string request_id;
    std::uint64_t sequence = 0;
    std::string content;
};
struct TranslationCompleted {
    std::string request_id;
    std::uint64_t sequence = 0;
    std::string full_translation;
};
struct TranslationFailed {
    std::string request_id;
    std::uint64_t sequence = 0;
    CommandError error;
};
struct TranslationCancelled {
    std::string request_id;
    std::uint64_t sequence = cancelled_sequence;
};
using TranslationEvent =
    std::variant<TranslationStarted, TranslationChunk, TranslationCompleted, TranslationFailed, TranslationCancelled>;

// Fields in declaration order.
nlohmann::ordered_json to_json(const TranslationEvent& event);

// The session's item with the request id added.
TranslationEvent to_translation_event(std::string request_id, TranslationSessionEvent item);

// Broadcasts one event to every window; a failed broadcast is EVENT_EMIT_FAILED.
std::expected<void, CommandError> emit_translation_event(const platform::AppHandle& app,
                                                         const TranslationEvent& event);

// Broadcasts each item of a session's channel in order until the channel is closed and
// empty, or until a broadcast fails: the request is then cancelled in the registry.
void forward_translation_events(const platform::AppHandle& app, std::string request_id,
                                runtime::Receiver<TranslationSessionEvent> events, SessionRegistry sessions);

// Prepares the request, broadcasts `started` and hands the request to its session, whose
// items a task of its own forwards. A refused start broadcasts nothing; a failed `started`
// broadcast cancels the request before any session runs.
std::expected<PreparedTranslation::Response, CommandError> start_translation(const TranslationService& service,
                                                                             const platform::AppHandle& app,
                                                                             const StartTranslationRequest& request);

// Cancels the current request when it has this id (any id when none is given) and
// broadcasts its `cancelled`; false when no request was cancelled.
std::expected<bool, CommandError> cancel_translation(const TranslationService& service,
                                                     const platform::AppHandle& app,
                                                     const std::optional<std::string>& request_id);

}  // namespace zarvi::translation
