#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace zarvi
