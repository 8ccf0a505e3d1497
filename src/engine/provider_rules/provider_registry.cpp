/*
 * Holds a fixed table of provider presets and checks base URLs against an HTTPS-or-loopback rule.
 * The table is built once, on first use, and the list, the lookup by id and the position lookup
 * all read that same instance, so they agree on contents and order. The URL checks do not consult
 * the table: validation parses the address and asks the loopback test only when the scheme is
 * plain http.
 */
#include "engine/provider_rules/provider_registry.hpp"

#include <array>

#include "base/config/provider_hosts.hpp"
#include "base/util/text.hpp"
#include "base/util/url.hpp"

namespace zarvi {
namespace {

// Joins the parts as they are, so `path` has to bring its own leading slash.
std::string https_endpoint(std::string_view host, std::string_view path) {
    std::string url = "https://";
    url.append(host).append(path);
    return url;
}

// The array sizes are written by hand: one too small does not compile, while one too large
// compiles and leaves default entries at the end.
constexpr std::array<PresetModel, 6> zhipu_models{{
    {"GLM-4-Flash", true, 200},
    {"GLM-4-Flash-250414", true, 200},
    {"GLM-4.7-Flash", true, 1},
    {"GLM-4-FlashX", false, 50},
    {"GLM-4-FlashX-250414", false, 100},
    {"GLM-4.7-FlashX", false, 3},
}};
constexpr std::array<PresetModel, 4> openai_models{{{"gpt-4.1-mini"}, {"gpt-4.1"}, {"gpt-4o-mini"}, {"gpt-4o"}}};
constexpr std::array<PresetModel, 2> deepseek_models{{{"deepseek-chat"}, {"deepseek-reasoner"}}};
constexpr std::array<PresetModel, 4> xiaomi_models{
    {{"mimo-v2-pro"}, {"mimo-v2-omni"}, {"mimo-v2-flash"}, {"mimo-v2-tts"}}};
constexpr std::array<PresetModel, 5> minimax_models{{{"MiniMax-M2.7"},
                                                     {"MiniMax-M2.7-highspeed"},
                                                     {"MiniMax-M2.5"},
                                                     {"MiniMax-M2.5-highspeed"},
                                                     {"MiniMax-M2.1"}}};
constexpr std::array<PresetModel, 5> moonshot_models{{{"kimi-k2.5"},
                                                      {"kimi-k2-turbo-preview"},
                                                      {"kimi-k2-thinking"},
                                                      {"moonshot-v1-32k"},
                                                      {"moonshot-v1-128k"}}};
constexpr std::array<PresetModel, 3> claude_models{
    {{"claude-3-5-haiku-latest"}, {"claude-3-5-sonnet-latest"}, {"claude-3-opus-latest"}}};
constexpr std::array<PresetModel, 5> ollama_models{
    {{"llama3.2"}, {"llama3.1"}, {"qwen2.5"}, {"mistral"}, {"gemma2"}}};

// A function-local static, because the endpoint strings are put together at run time; its
// initialisation is thread-safe, and the entries stay in place until the program exits. Row order
// matters, since `provider_order` returns it.
const std::array<ProviderPreset, 8>& table() {
    static const std::array<ProviderPreset, 8> presets{{
        {https_endpoint(config::zhipu_api_host, "/api/paas/v4/chat/completions"), "zhipu", "智谱AI", "GLM-4-Flash",
         zhipu_models},
        {https_endpoint(config::openai_api_host, "/v1/chat/completions"), "openai", "OpenAI", "gpt-4.1-mini",
         openai_models},
        {https_endpoint(config::deepseek_api_host, "/chat/completions"), "deepseek", "DeepSeek", "deepseek-chat",
         deepseek_models},
        {https_endpoint(config::xiaomi_api_host, "/v1/chat/completions"), "xiaomi", "小米 MiMo", "mimo-v2-pro",
         xiaomi_models},
        {https_endpoint(config::minimax_api_host, "/v1/chat/completions"), "minimax", "MiniMax", "MiniMax-M2.7",
         minimax_models},
        {https_endpoint(config::moonshot_api_host, "/v1/chat/completions"), "moonshot", "Moonshot Kimi", "kimi-k2.5",
         moonshot_models},
        {https_endpoint(config::claude_api_host, "/v1/messages"), "claude", "Anthropic Claude",
         "claude-3-5-haiku-latest", claude_models},
        {"http://localhost:11434/api/chat", "ollama", "Ollama", "llama3.2", ollama_models, true, true, true},
    }};
    return presets;
}

}  // namespace

std::span<const ProviderPreset> provider_presets() { return table(); }

// An exact match on the id; the pointer leads into the static table, so callers neither free it
// nor outlive it in normal running. Null for an unknown id.
const ProviderPreset* find_provider_preset(std::string_view id) {
    for (const auto& preset : table()) {
        if (preset.id == id) return &preset;
    }
    return nullptr;
}

// The row's index in the table: 0 for "zhipu", 7 for "ollama". Moving or inserting a row shifts
// the result for those after it.
std::optional<std::size_t> provider_order(std::string_view id) {
    const auto& presets = table();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        if (presets[i].id == id) return i;
    }
    return std::nullopt;
}

// Looks at the host alone, not the scheme. An absent, unparsable or hostless URL counts as not
// local.
bool is_local_base_url(std::optional<std::string_view> url) {
    if (!url) return false;
    const auto parsed = url::Url::parse(text::trim(*url));
    if (!parsed) return false;
    const auto host = parsed->host();
    if (!host) return false;
    // Brackets around an IPv6 host are dropped, so that "[::1]" compares equal to "::1".
    std::string_view h(*host);
    while (!h.empty() && (h.front() == '[' || h.front() == ']')) h.remove_prefix(1);
    while (!h.empty() && (h.back() == '[' || h.back() == ']')) h.remove_suffix(1);
    return h == "localhost" || h == "127.0.0.1" || h == "::1";
}

std::expected<void, CommandError> validate_base_url(std::optional<std::string_view> url) {
    if (!url) return {};
    const auto trimmed = text::trim(*url);
    // Absent and blank both pass: having no base URL is no error.
    if (trimmed.empty()) return {};
    const auto parsed = url::Url::parse(trimmed);
    if (!parsed) {
        return std::unexpected(invalid_provider_config("API 地址格式无效"));
    }
    if (parsed->scheme() == "https") return {};
    if (parsed->scheme() == "http" && is_local_base_url(trimmed)) return {};
    return std::unexpected(invalid_provider_config("远程 API 地址必须使用 HTTPS"));
}

}  // namespace zarvi
