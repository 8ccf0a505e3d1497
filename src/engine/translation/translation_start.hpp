#pragma once

#include <expected>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "base/error/command_error.hpp"
#include "base/runtime/cancellation.hpp"
#include "engine/ai/provider.hpp"
#include "engine/translation/translation_request.hpp"
#include "engine/translation/translation_service.hpp"

namespace zarvi::translation {

// A request that is current in the translation registry, resolved and with its client.
struct PreparedTranslation {
    // What start_translation answers, in this order.
    struct Response {
        std::string request_id;
        std::string detected_source_lang;
        std::string target_lang;
        std::string provider;
        std::string model;
    };
    Response response;

    // What the session consumes.
    std::string request_id;
    runtime::CancellationToken cancel_token;
    std::unique_ptr<ai::AiProvider> provider;
    ai::ProviderConfig config;
    ai::TranslateRequest request;
};

// {request_id, detected_source_lang, target_lang, provider, model} in this order.
nlohmann::ordered_json to_json(const PreparedTranslation::Response& response);

// Refuses blank text, makes the request current (ending any older one), resolves the
// enabled provider and builds its client. On success the request stays current: the caller
// either spawns its session or cancels it in the registry.
std::expected<PreparedTranslation, CommandError> prepare_translation(const TranslationService& service,
                                                                     const StartTranslationRequest& request);

// The errors of the start path.
CommandError empty_text_error();
CommandError translation_replaced_error();

}  // namespace zarvi::translation
