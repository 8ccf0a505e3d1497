#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/secrets/api_key.hpp"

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

// {success, status_code, response_time_ms, raw_response, request_payload, error, provider,
// model} in this order; absent values as null.
nlohmann::ordered_json to_json(const ProviderTestResult& result);

// Empty secret: nothing happens. Otherwise the raw response, the payload and the error,
// with the secrets replaced as by redact_json_secrets and redact_secrets.
void redact_test_result(ProviderTestResult& result, std::string_view secret);
void redact_test_result(ProviderTestResult& result, std::span<const std::string_view> secrets);
void redact_test_result(ProviderTestResult& result, std::initializer_list<std::string_view> secrets);

// The raw response, the request payload and the error text, cleaned of both forms of the
// provider's key (see redact_key).
void redact_key_in_test_result(ProviderTestResult& result, const ApiKey& key);

}  // namespace zarvi
