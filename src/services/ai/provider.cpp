/*
 * Maps a provider name to its kind and builds the client, which is the same class for each config.
 */
#include "services/ai/provider.hpp"

#include "services/ai/openai_compatible_provider.hpp"

namespace zarvi::ai {

// The match is exact: "Claude" with a capital gives openai_compatible.
ProviderKind provider_kind(std::string_view provider_name) {
    if (provider_name == "claude") return ProviderKind::claude;
    if (provider_name == "ollama") return ProviderKind::ollama;
    return ProviderKind::openai_compatible;
}

std::unique_ptr<AiProvider> create_ai_provider(const ProviderConfig& config, ProviderClientOptions options) {
    return std::make_unique<OpenAiCompatibleProvider>(config, options);
}

}  // namespace zarvi::ai
