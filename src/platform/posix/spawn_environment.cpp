#include "platform/posix/spawn_environment.hpp"

#include <algorithm>
#include <string_view>

namespace zarvi::platform::posix {
namespace {

// The name of an entry: the text before its first "=", or all of it when it has none.
std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<const char*> environment_with(const char* const* base, std::span<const char* const> added) {
    std::vector<const char*> environment;
    for (const char* const* entry = base; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view name = name_of(*entry);
        const bool replaced =
            std::any_of(added.begin(), added.end(), [&](const char* set) { return name_of(set) == name; });
        if (!replaced) environment.push_back(*entry);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    environment.push_back(nullptr);
    return environment;
}

}  // namespace zarvi::platform::posix
