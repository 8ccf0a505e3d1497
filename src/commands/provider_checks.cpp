#include "commands/provider_checks.hpp"

#include "base/util/text.hpp"
#include "engine/ai/model_discovery.hpp"
#include "engine/ai/provider.hpp"
#include "engine/ai/provider_test_result.hpp"
#include "engine/services.hpp"
#include "engine/settings/provider_registry.hpp"
#include "engine/settings/ready_provider.hpp"
#include "engine/speech/speech_provider_test.hpp"

namespace zarvi {
namespace {

template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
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

}  // namespace zarvi

namespace zarvi::commands {
namespace {

ai::ProviderConfig client_config(ReadyProvider ready) {
    return {std::move(ready.provider_name), std::move(ready.api_key), std::move(ready.model),
            std::move(ready.base_url)};
}

// The remote list of a ready profile. A remote service needs a key here, whatever the
// preset says.
std::expected<ProviderModelList, CommandError> discover(std::expected<ReadyProvider, CommandError> ready) {
    if (!ready) return std::unexpected(std::move(ready.error()));
    ai::ProviderConfig config = client_config(std::move(*ready));
    if (text::trim(config.api_key).empty() && !is_local_base_url(config.base_url)) {
        return std::unexpected(invalid_provider_config("获取远程模型列表前请先保存服务商 API Key"));
    }
    auto models = ai::discover_provider_models(config);
    if (!models) return std::unexpected(models.error());
    return ProviderModelList{config.provider_name, std::move(*models)};
}

}  // namespace

nlohmann::ordered_json to_json(const ProviderModelList& list) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["provider"] = list.provider;
    value["models"] = list.models;
    return value;
}

std::expected<ProviderTestResult, CommandError> test_provider_profile(SettingsService& service,
                                                                      const ProviderTestRequest& request) {
    auto ready = load_ready_provider(service.db, *service.secret_store, ProviderKind::translation, request.id);
    if (!ready) return std::unexpected(std::move(ready.error()));
    if (request.model && !text::is_blank(*request.model)) ready->model = *request.model;
    const std::string key = ready->api_key;

    ProviderTestResult result = ai::create_ai_provider(client_config(std::move(*ready)))->test_connection();
    redact_key_in_test_result(result, key);
    return result;
}

std::expected<ProviderModelList, CommandError> list_provider_models(SettingsService& service,
                                                                    const ProviderModelsRequest& request) {
    return discover(load_ready_provider(service.db, *service.secret_store, ProviderKind::translation, request.id));
}

std::expected<ProviderModelList, CommandError> list_speech_provider_models(SettingsService& service,
                                                                           const ProviderModelsRequest& request) {
    return discover(load_ready_provider(service.db, *service.secret_store, ProviderKind::speech, request.id));
}

std::span<const Command> provider_check_commands() {
    static const Command commands[] = {
        {"test_provider_profile", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto request = ctx.arg("request", read_provider_test_request);
             if (!request) return std::unexpected(request.error());
             return answer(test_provider_profile(*services.settings_service, *request));
         })},
        {"test_speech_provider_profile", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto request = ctx.arg("request", read_provider_test_request);
             if (!request) return std::unexpected(request.error());
             return answer(speech::test_speech_provider(*services.settings_service, *request));
         })},
        {"list_provider_models", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto request = ctx.arg("request", read_provider_models_request);
             if (!request) return std::unexpected(request.error());
             return answer(list_provider_models(*services.settings_service, *request));
         })},
        {"list_speech_provider_models", RunsOn::task,
         with_state<EngineServices>([](CommandContext& ctx, EngineServices& services) -> CommandResult {
             auto request = ctx.arg("request", read_provider_models_request);
             if (!request) return std::unexpected(request.error());
             return answer(list_speech_provider_models(*services.settings_service, *request));
         })},
    };
    return commands;
}

}  // namespace zarvi::commands
