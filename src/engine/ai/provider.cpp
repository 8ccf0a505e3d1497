/*
 * Maps a provider id to its protocol and builds the matching client, so callers hold only the
 * AiProvider interface.
 */
#include "engine/ai/provider.hpp"

#include "engine/ai/claude_provider.hpp"
#include "engine/ai/ollama_provider.hpp"
#include "engine/ai/openai_compatible_provider.hpp"

namespace zarvi::ai {

ProviderKind provider_kind(std::string_view provider_name) {
    if (provider_name == "claude") return ProviderKind::claude;
    if (provider_name == "ollama") return ProviderKind::ollama;
    // Unknown ids land here too, including "Claude" or " claude", as nothing is normalised first.
    return ProviderKind::openai_compatible;
}

std::unique_ptr<AiProvider> create_ai_provider(const ProviderConfig& config, ProviderClientOptions options) {
    switch (provider_kind(config.provider_name)) {
        case ProviderKind::claude:
            return std::make_unique<ClaudeProvider>(config, options);
        case ProviderKind::ollama:
            return std::make_unique<OllamaProvider>(config, options);
        case ProviderKind::openai_compatible:
            break;
    }
    // Placed after the switch so that every path returns a client.
    return std::make_unique<OpenAiCompatibleProvider>(config, options);
}

}  // namespace zarvi::ai
