#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "base/error/command_error.hpp"
#include "base/runtime/cancellation.hpp"
#include "engine/ai/provider.hpp"
#include "engine/translation/translation_request.hpp"
#include "engine/translation/translation_service.hpp"

namespace zarvi::translation {

// What a translation request needs to start streaming: the client settings and the input.
struct ResolvedProvider {
    ai::ProviderConfig config;
    ai::TranslateRequest request;
};

// The resolution's outcome; an empty optional means the token fired first.
using ResolveOutcome = std::optional<std::expected<ResolvedProvider, CommandError>>;

// Makes the enabled translation profile ready (`load_ready_provider`) and settles the
// language pair of `trimmed_text`. Loading the profile races the token.
ResolveOutcome resolve_active_provider(const TranslationService& service, std::string_view trimmed_text,
                                       const LanguageMode& language, const runtime::CancellationToken& token);

}  // namespace zarvi::translation
