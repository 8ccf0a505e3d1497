#include "commands/speech.hpp"

#include "app/app_state.hpp"
#include "base/util/text.hpp"
#include "commands/command_registry.hpp"
#include "engine/ai/key_redaction.hpp"
#include "engine/ai/model_discovery.hpp"
#include "engine/ai/provider.hpp"
#include "engine/secrets/secret_accounts.hpp"
#include "engine/settings/provider_registry.hpp"
#include "engine/settings/speech_presets.hpp"
#include "engine/speech/speech_provider_test.hpp"
#include "engine/speech/speech_request.hpp"
#include "storage/repositories/provider_configs.hpp"

namespace zarvi::commands {
namespace {

CommandError invalid_config(std::string message) {
    return new_command_error("INVALID_PROVIDER_CONFIG", "errors.invalidProviderConfig", std::move(message), false);
}

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

// The profile's key, as stored; empty when there is none.
std::expected<std::string, CommandError> stored_key(SecretStore& store, const std::string& account) {
    auto secret = store.get_secret(account);
    if (!secret) return std::unexpected(from_secret_store_error(secret.error()));
    return secret->value_or("");
}

std::expected<ProviderModelList, CommandError> discover(ai::ProviderConfig config) {
    if (auto valid = validate_base_url(config.base_url); !valid) return std::unexpected(valid.error());
    if (text::trim(config.api_key).empty() && !is_local_base_url(config.base_url)) {
        return std::unexpected(invalid_config("获取远程模型列表前请先保存服务商 API Key"));
    }
    auto models = ai::discover_provider_models(config);
    if (!models) return std::unexpected(models.error());
    return ProviderModelList{config.provider_name, std::move(*models)};
}

// Runs the body with the application state, or answers the shell's missing-state text.
template <class Body>
CommandBody with_state(Body body) {
    return [body = std::move(body)](CommandContext& ctx) -> CommandResult {
        auto state = ctx.require_state<AppState>();
        if (!state) return std::unexpected(state.error());
        return body(ctx, **state);
    };
}

template <class T>
CommandResult answer(std::expected<T, CommandError> result) {
    if (!result) return reject(result.error());
    return to_json(*result);
}

}  // namespace

nlohmann::ordered_json to_json(const ProviderTestResult& result) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["success"] = result.success;
    value["status_code"] = result.status_code;
    value["response_time_ms"] = result.response_time_ms;
    value["raw_response"] = optional_json(result.raw_response);
    value["request_payload"] = optional_json(result.request_payload);
    value["error"] = optional_json(result.error);
    value["provider"] = result.provider;
    value["model"] = result.model;
    return value;
}

nlohmann::ordered_json to_json(const ProviderModelList& list) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["provider"] = list.provider;
    value["models"] = list.models;
    return value;
}

std::expected<ProviderTestResult, CommandError> test_provider_profile(SettingsService& service,
                                                                      const ProviderTestRequest& request) {
    auto row = load_provider_config(service.db, text::trim(request.id));
    if (!row) return std::unexpected(from_database_error(row.error().message));
    if (!*row) return std::unexpected(invalid_config("服务商不存在"));
    const ProviderConfigRow& stored = **row;
    const ProviderPreset* preset = find_provider_preset(stored.provider_name);

    const bool model_given = request.model && !text::is_blank(*request.model);
    auto key = stored_key(*service.secret_store, translation_secret_account(stored.provider_name));
    if (!key) return std::unexpected(key.error());

    ai::ProviderConfig config{stored.provider_name, *key, model_given ? *request.model : stored.model,
                              stored.base_url};
    if (!config.base_url && preset) config.base_url = preset->default_base_url;
    if (auto valid = validate_base_url(config.base_url); !valid) return std::unexpected(valid.error());

    ProviderTestResult result = ai::create_ai_provider(config)->test_connection();
    ai::redact_key_in_test_result(result, *key);
    return result;
}

std::expected<ProviderModelList, CommandError> list_provider_models(SettingsService& service,
                                                                    const ProviderModelsRequest& request) {
    auto row = load_provider_config(service.db, text::trim(request.id));
    if (!row) return std::unexpected(from_database_error(row.error().message));
    if (!*row) return std::unexpected(invalid_config("服务商不存在"));
    const ProviderConfigRow& stored = **row;
    auto key = stored_key(*service.secret_store, translation_secret_account(stored.provider_name));
    if (!key) return std::unexpected(key.error());

    ai::ProviderConfig config{stored.provider_name, std::move(*key), stored.model, stored.base_url};
    if (!config.base_url) {
        if (const auto* preset = find_provider_preset(stored.provider_name)) config.base_url = preset->default_base_url;
    }
    return discover(std::move(config));
}

std::expected<ProviderModelList, CommandError> list_speech_provider_models(SettingsService& service,
                                                                           const ProviderModelsRequest& request) {
    auto row = load_speech_provider_config(service.db, text::trim(request.id));
    if (!row) return std::unexpected(from_database_error(row.error().message));
    if (!*row) return std::unexpected(invalid_config("语音服务商不存在"));
    const SpeechProviderConfigRow& stored = **row;
    auto key = stored_key(*service.secret_store, speech_secret_account(stored.provider_name));
    if (!key) return std::unexpected(key.error());

    ai::ProviderConfig config{stored.provider_name, std::move(*key), stored.model, stored.base_url};
    if (!config.base_url && stored.provider_name == "xiaomi") {
        if (const auto* preset = find_speech_provider_preset(stored.provider_name)) {
            config.base_url = preset->default_base_url;
        }
    }
    return discover(std::move(config));
}

void register_speech_commands(CommandRegistry& registry) {
    registry.register_command("start_speech", RunsOn::task,
                              with_state([](CommandContext& ctx, AppState& state) -> CommandResult {
                                  auto text = ctx.text_arg("text");
                                  if (!text) return std::unexpected(text.error());
                                  return answer(speech::run_speech_request(state.speech_service, *text));
                              }));
    registry.register_command("cancel_speech", RunsOn::ui,
                              with_state([](CommandContext& ctx, AppState& state) -> CommandResult {
                                  auto id = ctx.optional_text_arg("requestId");
                                  if (!id) return std::unexpected(id.error());
                                  const auto cancelled = state.speech_service->sessions.cancel_session(
                                      *id ? std::optional<std::string_view>(**id) : std::nullopt);
                                  return cancelled.has_value();
                              }));
    registry.register_command("test_provider_profile", RunsOn::task,
                              with_state([](CommandContext& ctx, AppState& state) -> CommandResult {
                                  auto request = ctx.arg("request", read_provider_test_request);
                                  if (!request) return std::unexpected(request.error());
                                  return answer(test_provider_profile(*state.settings_service, *request));
                              }));
    registry.register_command("test_speech_provider_profile", RunsOn::task,
                              with_state([](CommandContext& ctx, AppState& state) -> CommandResult {
                                  auto request = ctx.arg("request", read_provider_test_request);
                                  if (!request) return std::unexpected(request.error());
                                  return answer(speech::test_speech_provider(*state.settings_service, *request));
                              }));
    registry.register_command("list_provider_models", RunsOn::task,
                              with_state([](CommandContext& ctx, AppState& state) -> CommandResult {
                                  auto request = ctx.arg("request", read_provider_models_request);
                                  if (!request) return std::unexpected(request.error());
                                  return answer(list_provider_models(*state.settings_service, *request));
                              }));
    registry.register_command("list_speech_provider_models", RunsOn::task,
                              with_state([](CommandContext& ctx, AppState& state) -> CommandResult {
                                  auto request = ctx.arg("request", read_provider_models_request);
                                  if (!request) return std::unexpected(request.error());
                                  return answer(list_speech_provider_models(*state.settings_service, *request));
                              }));
}

}  // namespace zarvi::commands
