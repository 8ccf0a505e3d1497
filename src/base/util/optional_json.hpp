#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace zarvi {

// A record's optional member as the page reads it: the value, or null when it is absent.
template <class T>
nlohmann::ordered_json optional_json(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace zarvi
