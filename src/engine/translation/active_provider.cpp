#include "engine/translation/active_provider.hpp"

#include <string>

#include "base/runtime/task_pool.hpp"
#include "engine/language/language_pair.hpp"
#include "engine/secrets/secret_accounts.hpp"
#include "engine/settings/provider_registry.hpp"
#include "storage/repositories/provider_configs.hpp"
#include "storage/repositories/settings.hpp"

namespace zarvi::translation {

ResolveOutcome resolve_active_provider(const TranslationService& service, std::string_view trimmed_text,
                                       const LanguageMode& language, const runtime::CancellationToken& token) {
    auto loaded = runtime::race(token, [pool = service.db] { return load_active_provider_config(pool); });
    if (!loaded) return std::nullopt;
    if (!*loaded) return std::unexpected(from_database_error(loaded->error().message));
    if (!**loaded) {
        return std::unexpected(new_command_error("NO_ACTIVE_PROVIDER", "errors.noActiveProvider",
                                                 "没有已启用的翻译服务商", false));
    }
    const ProviderConfigRow& row = ***loaded;
    const ProviderPreset* preset = find_provider_preset(row.provider_name);

    auto secret = service.secret_store->get_secret(translation_secret_account(row.provider_name));
    if (!secret) return std::unexpected(from_secret_store_error(secret.error()));
    std::string api_key = secret->value_or(std::string{});

    std::optional<std::string> base_url = row.base_url;
    if (!base_url && preset) base_url = preset->default_base_url;

    const bool key_optional = preset && preset->api_key_optional;
    if (!key_optional && api_key.empty() && !is_local_base_url(base_url)) {
        return std::unexpected(new_command_error("INVALID_PROVIDER_CONFIG", "errors.invalidProviderConfig",
                                                 "当前服务商尚未配置 API Key", false));
    }

    std::string model = preset ? trim_or_default(row.model, preset->default_model) : trim_or_default(row.model);

    if (auto valid = validate_base_url(base_url); !valid) return std::unexpected(valid.error());

    auto [source_lang, target_lang] = language::detect_language_pair(trimmed_text, language);
    return ResolvedProvider{
        .config = {.provider_name = row.provider_name,
                   .api_key = std::move(api_key),
                   .model = std::move(model),
                   .base_url = std::move(base_url)},
        .request = {.text = std::string(trimmed_text),
                    .source_lang = std::move(source_lang),
                    .target_lang = std::move(target_lang)},
    };
}

}  // namespace zarvi::translation
