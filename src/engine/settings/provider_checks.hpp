#pragma once

// Trying a stored provider profile against its service: the connection test of a
// translation profile and the model lists of translation and speech profiles.

#include <expected>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error/command_error.hpp"
#include "engine/ai/provider_test_result.hpp"
#include "engine/settings/argument_records.hpp"
#include "engine/settings/settings_service.hpp"

namespace zarvi {

// The ids and models a provider's own model-list endpoint reports.
struct ProviderModelList {
    std::string provider;
    std::vector<std::string> models;
};
// {provider, models} in this order.
nlohmann::ordered_json to_json(const ProviderModelList& list);

// One connection probe of a stored translation profile, the key removed from the result.
std::expected<ProviderTestResult, CommandError> test_provider_profile(SettingsService& service,
                                                                      const ProviderTestRequest& request);

std::expected<ProviderModelList, CommandError> list_provider_models(SettingsService& service,
                                                                    const ProviderModelsRequest& request);
std::expected<ProviderModelList, CommandError> list_speech_provider_models(SettingsService& service,
                                                                           const ProviderModelsRequest& request);

}  // namespace zarvi
