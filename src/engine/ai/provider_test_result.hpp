#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace zarvi {

// The outcome of one connection probe of a provider.
struct ProviderTestResult {
    bool success = false;
    std::uint16_t status_code = 0;
    std::uint64_t response_time_ms = 0;
    std::optional<nlohmann::json> raw_response;
    std::optional<nlohmann::json> request_payload;
    std::optional<std::string> error;
    std::string provider;
    std::string model;
};

}  // namespace zarvi
