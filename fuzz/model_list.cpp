// The model-list reply parser. The first byte picks the provider kind; the ids that come
// back are sorted, without repeats, and none is blank.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/ai/model_discovery.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    using zarvi::ai::ProviderKind;
    constexpr ProviderKind kinds[] = {ProviderKind::openai_compatible, ProviderKind::claude, ProviderKind::ollama};
    const ProviderKind kind = kinds[data[0] % 3];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    auto ids = zarvi::ai::parse_model_list(kind, body);
    if (!ids) return 0;
    if (std::adjacent_find(ids->begin(), ids->end(), [](const auto& a, const auto& b) { return !(a < b); }) !=
        ids->end()) {
        std::abort();
    }
    for (const auto& id : *ids) {
        if (id.empty()) std::abort();
    }
    return 0;
}
