/*
 * Loads the translation profile in a race with the token, then joins its settings with the text
 * and the detected languages into what a translation needs to start.
 */
#include "engine/translation/active_provider.hpp"

#include <string>

#include "base/runtime/task_pool.hpp"
#include "engine/language/language_pair.hpp"
#include "engine/settings/ready_provider.hpp"

namespace zarvi::translation {

ResolveOutcome resolve_active_provider(const TranslationService& service, std::string_view trimmed_text,
                                       const LanguageMode& language, const runtime::CancellationToken& token) {
    // The lambda owns its database and store handles, so it does not depend on service staying
    // alive while it runs.
    auto loaded = runtime::race(token, [db = service.db, store = service.secret_store] {
        return load_ready_provider(db, *store, ProviderKind::translation, std::nullopt);
    });
    // The outer level is empty when the token won; the inner one carries the load's own error.
    if (!loaded) return std::nullopt;
    if (!*loaded) return std::unexpected(std::move(loaded->error()));
    // Refers into loaded, whose strings and key are moved out below.
    ReadyProvider& ready = **loaded;

    auto [source_lang, target_lang] = language::detect_language_pair(trimmed_text, language);
    return ResolvedProvider{
        .config = {.provider_name = std::move(ready.provider_name),
                   .api_key = std::move(ready.api_key),
                   .model = std::move(ready.model),
                   .base_url = std::move(ready.base_url)},
        .request = {.text = std::string(trimmed_text),
                    .source_lang = std::move(source_lang),
                    .target_lang = std::move(target_lang)},
    };
}

}  // namespace zarvi::translation
