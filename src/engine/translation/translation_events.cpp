/*
 * Turns the course of a translation into JSON events and emits them through the app handle. A
 * start prepares the request, emits `started` and only then spawns the session; a separate task
 * adds the request id to each session item and emits it. Start, forwarding and cancel share the
 * session registry, where a failed emit of `started` or of a session item also cancels the
 * request.
 */
#include "engine/translation/translation_events.hpp"

#include <utility>

#include "base/runtime/task_pool.hpp"

namespace zarvi::translation {
namespace {

using nlohmann::ordered_json;

// ordered_json keeps insertion order, so type is written ahead of data.
ordered_json tagged(std::string_view type, ordered_json data) {
    ordered_json event;
    event["type"] = type;
    event["data"] = std::move(data);
    return event;
}

// Every event's data begins with the request it belongs to and its place in that stream.
template <typename Event>
ordered_json event_data(const Event& e) {
    ordered_json data;
    data["request_id"] = e.request_id;
    data["sequence"] = e.sequence;
    return data;
}

// The visitor needs an overload for each alternative of TranslationEvent; adding an alternative
// without one fails to compile.
struct EventJson {
    ordered_json operator()(const TranslationStarted& e) const {
        ordered_json data = event_data(e);
        data["provider"] = e.provider;
        data["model"] = e.model;
        data["detected_source_lang"] = e.detected_source_lang;
        data["target_lang"] = e.target_lang;
        return tagged("started", std::move(data));
    }
    ordered_json operator()(const TranslationChunk& e) const {
        ordered_json data = event_data(e);
        data["content"] = e.content;
        return tagged("chunk", std::move(data));
    }
    ordered_json operator()(const TranslationCompleted& e) const {
        ordered_json data = event_data(e);
        data["full_translation"] = e.full_translation;
        return tagged("completed", std::move(data));
    }
    ordered_json operator()(const TranslationFailed& e) const {
        ordered_json data = event_data(e);
        data["error"] = to_record_json(e.error);
        return tagged("failed", std::move(data));
    }
    ordered_json operator()(const TranslationCancelled& e) const {
        return tagged("cancelled", event_data(e));
    }
};

}  // namespace

nlohmann::ordered_json to_json(const TranslationEvent& event) { return std::visit(EventJson{}, event); }

TranslationEvent to_translation_event(std::string request_id, TranslationSessionEvent item) {
    // Holds the id by reference so that the const operators can still move from it. One visit runs
    // one overload, so the id is moved once.
    struct Relabel {
        std::string& id;
        TranslationEvent operator()(SessionChunk& c) const {
            return TranslationChunk{std::move(id), c.sequence, std::move(c.content)};
        }
        TranslationEvent operator()(SessionCompleted& c) const {
            return TranslationCompleted{std::move(id), c.sequence, std::move(c.full_translation)};
        }
        TranslationEvent operator()(SessionFailed& f) const {
            return TranslationFailed{std::move(id), f.sequence, std::move(f.error)};
        }
    };
    // item is passed as an lvalue, which is why the overloads take plain references and move the
    // contents out themselves.
    return std::visit(Relabel{request_id}, item);
}

std::expected<void, CommandError> emit_translation_event(const platform::AppHandle& app,
                                                         const TranslationEvent& event) {
    auto sent = app->emit(translation_event_name, to_json(event));
    if (!sent) return std::unexpected(new_command_error("EVENT_EMIT_FAILED", "errors.event", sent.error(), true));
    return {};
}

void forward_translation_events(const platform::AppHandle& app, std::string request_id,
                                runtime::Receiver<TranslationSessionEvent> events, SessionRegistry sessions) {
    for (;;) {
        auto item = events.recv();
        if (!item) return;
        // The id is copied for each item because the next round and the cancel below need it
        // again.
        if (!emit_translation_event(app, to_translation_event(request_id, std::move(*item)))) {
            // Naming the id keeps a newer request, which may have become the current one, from
            // being cancelled instead.
            sessions.cancel_session(request_id);
            return;
        }
    }
}

std::expected<PreparedTranslation::Response, CommandError> start_translation(const TranslationService& service,
                                                                             const platform::AppHandle& app,
                                                                             const StartTranslationRequest& request) {
    auto prepared = prepare_translation(service, request);
    if (!prepared) return std::unexpected(std::move(prepared.error()));

    // Copied first, because prepared is moved into the session below while the response is still
    // needed for the event and the return value.
    PreparedTranslation::Response response = prepared->response;
    const TranslationEvent started = TranslationStarted{.request_id = response.request_id,
                                                        .sequence = 0,
                                                        .provider = response.provider,
                                                        .model = response.model,
                                                        .detected_source_lang = response.detected_source_lang,
                                                        .target_lang = response.target_lang};
    // Emitted before the session exists, so no chunk can go out ahead of `started`. On failure the
    // request is withdrawn from the registry, as no session will run to finish it.
    if (auto sent = emit_translation_event(app, started); !sent) {
        service.sessions.cancel_session(prepared->request_id);
        return std::unexpected(std::move(sent.error()));
    }

    auto spawned = spawn_translation_session(service, std::move(*prepared));
    // The task owns copies of the app handle and the registry, since it may run on after this call
    // has returned. The lambda is mutable so that the id, receiver and registry can be moved
    // onward.
    runtime::spawn([app, id = std::move(spawned.request_id), events = std::move(spawned.events),
                    sessions = service.sessions]() mutable {
        forward_translation_events(app, std::move(id), std::move(events), std::move(sessions));
    });
    return response;
}

std::expected<bool, CommandError> cancel_translation(const TranslationService& service,
                                                     const platform::AppHandle& app,
                                                     const std::optional<std::string>& request_id) {
    // Returns the id it ended, so the event names the right request even when the caller gave
    // none.
    auto cancelled = service.sessions.cancel_session(request_id);
    if (!cancelled) return false;
    // The sequence keeps its default, 18446744073709551615, which no other event's number can
    // exceed. If the emit fails, the caller gets the error but the request stays cancelled.
    if (auto sent = emit_translation_event(app, TranslationCancelled{.request_id = std::move(*cancelled)}); !sent) {
        return std::unexpected(std::move(sent.error()));
    }
    return true;
}

}  // namespace zarvi::translation
