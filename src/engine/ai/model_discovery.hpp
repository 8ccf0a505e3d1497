#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/command_error.hpp"
#include "base/util/url.hpp"
#include "engine/ai/provider.hpp"

namespace zarvi::ai {

struct ModelDiscoveryOptions {
    std::chrono::milliseconds timeout = std::chrono::seconds(15);
    std::size_t max_body_bytes = 1024 * 1024;
};

// Asks the provider's server for its models: one GET of the model-list URL derived from
// the base URL, no cancellation, only the client's time-out. The ids come back sorted
// and without repeats. The config's model is not used.
std::expected<std::vector<std::string>, CommandError> discover_provider_models(const ProviderConfig& config,
                                                                               ModelDiscoveryOptions options = {});

// The model-list URL of a base URL: query and fragment removed, the path's non-empty
// segments rewritten per kind (".../chat/completions" → ".../models", ".../api/chat" →
// ".../api/tags" and so on).
std::expected<url::Url, CommandError> model_list_url(std::string_view base_url, ProviderKind kind);

// The ids of a model-list reply ("data"[].id, or for Ollama "models"[].model / .name).
std::expected<std::vector<std::string>, CommandError> parse_model_list(ProviderKind kind, std::string_view body);

}  // namespace zarvi::ai
