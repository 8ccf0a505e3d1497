/*
 * Takes a request from raw text to everything a session needs. The text is trimmed and checked,
 * the request becomes the current one in the registry, and the provider is resolved under its
 * token. The client is built only if the request is still current after that.
 */
#include "engine/translation/translation_start.hpp"

#include "base/util/text.hpp"
#include "engine/translation/active_provider.hpp"

namespace zarvi::translation {

nlohmann::ordered_json to_json(const PreparedTranslation::Response& response) {
    nlohmann::ordered_json out;
    // Insertion order is the order on the wire, so moving these lines changes the answer.
    out["request_id"] = response.request_id;
    out["detected_source_lang"] = response.detected_source_lang;
    out["target_lang"] = response.target_lang;
    out["provider"] = response.provider;
    out["model"] = response.model;
    return out;
}

CommandError empty_text_error() {
    return new_command_error("EMPTY_TEXT", "errors.emptyText", "输入文本不能为空", false);
}

CommandError translation_replaced_error() {
    return new_command_error("TRANSLATION_CANCELLED", "errors.translationCancelled", "翻译请求已被新请求替换",
                             false);
}

std::expected<PreparedTranslation, CommandError> prepare_translation(const TranslationService& service,
                                                                     const StartTranslationRequest& request) {
    const std::string_view text = text::trim(request.text);
    // Refused before begin_session, so a blank request does not end a translation that is already
    // running.
    if (text.empty()) return std::unexpected(empty_text_error());

    auto begun = service.sessions.begin_session();
    auto resolved = resolve_active_provider(service, text, request.language, begun.token);
    // The result has two layers: an empty outer one is answered as a replaced request, while an
    // inner error is passed on as it is.
    if (!resolved) {
        service.sessions.finish_session(begun.request_id);
        return std::unexpected(translation_replaced_error());
    }
    if (!*resolved) {
        service.sessions.finish_session(begun.request_id);
        return std::unexpected(std::move(resolved->error()));
    }
    if (begun.token.is_cancelled() || !service.sessions.is_current_session(begun.request_id)) {
        return std::unexpected(translation_replaced_error());
    }

    ResolvedProvider& ready = **resolved;
    // Members are initialised in the order written, which must match their declaration: the
    // response and the client read `ready.config` and `ready.request` before the last two lines
    // move them away.
    PreparedTranslation prepared{
        .response = {.request_id = begun.request_id,
                     .detected_source_lang = ready.request.source_lang,
                     .target_lang = ready.request.target_lang,
                     .provider = ready.config.provider_name,
                     .model = ready.config.model},
        .request_id = begun.request_id,
        .cancel_token = begun.token,
        .provider = ai::create_ai_provider(ready.config),
        .config = std::move(ready.config),
        .request = std::move(ready.request),
    };
    return prepared;
}

}  // namespace zarvi::translation
