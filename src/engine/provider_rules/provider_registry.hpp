#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error/command_error.hpp"

namespace zarvi {

struct PresetModel {
    std::string_view id;
    bool free = false;
    std::uint32_t rate_limit = 0;
};

struct ProviderPreset {
    std::string default_base_url;
    std::string_view id;
    std::string_view display_name;
    std::string_view default_model;
    std::span<const PresetModel> models;
    bool supports_base_url = true;
    bool supports_custom_model = true;
    bool api_key_optional = false;
};

// The eight built-in translation providers, in provider order.
std::span<const ProviderPreset> provider_presets();

// Exact, case-sensitive, untrimmed match.
const ProviderPreset* find_provider_preset(std::string_view id);
std::optional<std::size_t> provider_order(std::string_view id);

// Stable: presets first in table order, every other id after them as they came.
template <class T, class IdOf>
void sort_by_provider_order(std::vector<T>& items, IdOf id_of) {
    std::stable_sort(items.begin(), items.end(), [&](const T& a, const T& b) {
        const auto oa = provider_order(id_of(a));
        const auto ob = provider_order(id_of(b));
        return oa && (!ob || *oa < *ob);
    });
}

// True when the trimmed URL parses and its host, brackets removed, is "localhost",
// "127.0.0.1" or "::1" (after the parser's lower-casing and IPv4/IPv6 canonicalisation).
bool is_local_base_url(std::optional<std::string_view> url);

// Absent or blank: fine. Otherwise an absolute URL whose scheme is https, or http to a
// local host; else INVALID_PROVIDER_CONFIG ("API 地址格式无效" or "远程 API 地址必须使用 HTTPS").
std::expected<void, CommandError> validate_base_url(std::optional<std::string_view> url);

}  // namespace zarvi
