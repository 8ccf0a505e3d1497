#include "commands/translation.hpp"

#include <memory>
#include <utility>

#include "base/runtime/task_pool.hpp"
#include "engine/services.hpp"
#include "engine/translation/translation_request.hpp"
#include "engine/translation/translation_start.hpp"

namespace zarvi::commands {
namespace {

using nlohmann::ordered_json;

ordered_json tagged(std::string_view type, ordered_json data) {
    ordered_json event;
    event["type"] = type;
    event["data"] = std::move(data);
    return event;
}

struct EventJson {
    ordered_json operator()(const TranslationStarted& e) const {
        ordered_json data;
        data["request_id"] = e.request_id;
        data["sequence"] = e.sequence;
        data["provider"] = e.provider;
        data["model"] = e.model;
        data["detected_source_lang"] = e.detected_source_lang;
        data["target_lang"] = e.target_lang;
        return tagged("started", std::move(data));
    }
    ordered_json operator()(const TranslationChunk& e) const {
        ordered_json data;
        data["request_id"] = e.request_id;
        data["sequence"] = e.sequence;
        data["content"] = e.content;
        return tagged("chunk", std::move(data));
    }
    ordered_json operator()(const TranslationCompleted& e) const {
        ordered_json data;
        data["request_id"] = e.request_id;
        data["sequence"] = e.sequence;
        data["full_translation"] = e.full_translation;
        return tagged("completed", std::move(data));
    }
    ordered_json operator()(const TranslationFailed& e) const {
        ordered_json data;
        data["request_id"] = e.request_id;
        data["sequence"] = e.sequence;
        data["error"] = to_record_json(e.error);
        return tagged("failed", std::move(data));
    }
    ordered_json operator()(const TranslationCancelled& e) const {
        ordered_json data;
        data["request_id"] = e.request_id;
        data["sequence"] = e.sequence;
        return tagged("cancelled", std::move(data));
    }
};

ordered_json to_json(const translation::PreparedTranslation::Response& response) {
    ordered_json out;
    out["request_id"] = response.request_id;
    out["detected_source_lang"] = response.detected_source_lang;
    out["target_lang"] = response.target_lang;
    out["provider"] = response.provider;
    out["model"] = response.model;
    return out;
}

std::expected<StartTranslationRequest, std::string> read_start_request(const json_reader::Json& value) {
    return start_translation_request_from_json(value);
}

CommandResult start_translation(CommandContext& ctx, EngineServices& services) {
    auto request = ctx.arg("request", read_start_request);
    if (!request) return std::unexpected(std::move(request.error()));

    const TranslationService& service = *services.translation_service;
    auto prepared = translation::prepare_translation(service, *request);
    if (!prepared) return reject(prepared.error());

    const auto& response = prepared->response;
    TranslationEvent started = TranslationStarted{.request_id = response.request_id,
                                                  .sequence = 0,
                                                  .provider = response.provider,
                                                  .model = response.model,
                                                  .detected_source_lang = response.detected_source_lang,
                                                  .target_lang = response.target_lang};
    if (auto sent = emit_translation_event(ctx.app(), started); !sent) {
        service.sessions.cancel_session(prepared->request_id);
        return reject(sent.error());
    }

    ordered_json answer = to_json(response);
    auto spawned = translation::spawn_translation_session(service, std::move(*prepared));
    runtime::spawn([app = ctx.app(), id = std::move(spawned.request_id), events = std::move(spawned.events),
                    sessions = service.sessions]() mutable {
        forward_translation_events(app, std::move(id), std::move(events), sessions);
    });
    return answer;
}

CommandResult cancel_translation(CommandContext& ctx, EngineServices& services) {
    auto id = ctx.optional_text_arg("requestId");
    if (!id) return std::unexpected(std::move(id.error()));

    auto cancelled = services.translation_service->sessions.cancel_session(*id);
    if (!cancelled) return false;
    if (auto sent = emit_translation_event(ctx.app(), TranslationCancelled{.request_id = std::move(*cancelled)});
        !sent) {
        return reject(sent.error());
    }
    return true;
}

}  // namespace

nlohmann::ordered_json to_json(const TranslationEvent& event) { return std::visit(EventJson{}, event); }

TranslationEvent to_translation_event(std::string request_id, translation::TranslationSessionEvent item) {
    struct Relabel {
        std::string& id;
        TranslationEvent operator()(translation::SessionChunk& c) const {
            return TranslationChunk{std::move(id), c.sequence, std::move(c.content)};
        }
        TranslationEvent operator()(translation::SessionCompleted& c) const {
            return TranslationCompleted{std::move(id), c.sequence, std::move(c.full_translation)};
        }
        TranslationEvent operator()(translation::SessionFailed& f) const {
            return TranslationFailed{std::move(id), f.sequence, std::move(f.error)};
        }
    };
    return std::visit(Relabel{request_id}, item);
}

std::expected<void, CommandError> emit_translation_event(const platform::AppHandle& app,
                                                         const TranslationEvent& event) {
    auto sent = app->emit(translation_event_name, to_json(event));
    if (!sent) return std::unexpected(new_command_error("EVENT_EMIT_FAILED", "errors.event", sent.error(), true));
    return {};
}

void forward_translation_events(const platform::AppHandle& app, std::string request_id,
                                runtime::Receiver<translation::TranslationSessionEvent> events,
                                SessionRegistry sessions) {
    for (;;) {
        auto item = events.recv();
        if (!item) return;
        if (!emit_translation_event(app, to_translation_event(request_id, std::move(*item)))) {
            sessions.cancel_session(request_id);
            return;
        }
    }
}

std::span<const Command> translation_commands() {
    static const Command commands[] = {
        {"start_translation", RunsOn::task, with_state<EngineServices>(start_translation)},
        {"cancel_translation", RunsOn::ui, with_state<EngineServices>(cancel_translation)},
    };
    return commands;
}

}  // namespace zarvi::commands
