/*
 * Loads a stored profile with its key, turns it into a client configuration and contacts the
 * provider, for a connection test or a model list. The two list functions differ only in the kind
 * of profile they load and share one discovery step. A profile that cannot be loaded is an error,
 * while the outcome of a connection test is carried inside the result.
 */
#include "engine/settings/provider_checks.hpp"

#include "base/util/text.hpp"
#include "engine/ai/model_discovery.hpp"
#include "engine/ai/provider.hpp"
#include "engine/provider_rules/provider_registry.hpp"
#include "engine/settings/ready_provider.hpp"

namespace zarvi {
namespace {

// Moves the members out of the profile, so a caller must first copy whatever it still needs.
ai::ProviderConfig client_config(ReadyProvider ready) {
    return {std::move(ready.provider_name), std::move(ready.api_key), std::move(ready.model),
            std::move(ready.base_url)};
}

// The remote list of a ready profile. A remote service needs a key here, whatever the
// preset says.
std::expected<ProviderModelList, CommandError> discover(std::expected<ReadyProvider, CommandError> ready) {
    if (!ready) return std::unexpected(std::move(ready.error()));
    ai::ProviderConfig config = client_config(std::move(*ready));
    // An empty key passes only with a local base URL; otherwise the call ends here, before
    // discovery starts.
    if (config.api_key.sent().empty() && !is_local_base_url(config.base_url)) {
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
    // A blank model counts as not given and the stored one is tested; any other text replaces it
    // for this test only.
    if (request.model && !text::is_blank(*request.model)) ready->model = *request.model;
    // Copied before the next statement moves the profile away, because the redaction still needs
    // the key.
    const ApiKey key = ready->api_key;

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

}  // namespace zarvi
