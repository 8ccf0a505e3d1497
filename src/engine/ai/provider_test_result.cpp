/*
 * Turns the outcome of a provider probe into ordered JSON and strips secrets from it in place. The
 * single-string and list overloads wrap their argument in a span and pass it to the span overload,
 * which goes through the raw response, the payload and the error text. to_json redacts nothing
 * itself, so a redacting call has to come before it wherever the output must not carry a key.
 */
#include "engine/ai/provider_test_result.hpp"

#include "base/error/command_error.hpp"
#include "base/util/optional_json.hpp"
#include "engine/secrets/key_redaction.hpp"

namespace zarvi {

nlohmann::ordered_json to_json(const ProviderTestResult& result) {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["success"] = result.success;
    value["status_code"] = result.status_code;
    value["response_time_ms"] = result.response_time_ms;
    value["raw_response"] = optional_json(result.raw_response);
    value["request_payload"] = optional_json(result.request_payload);
    value["error"] = optional_json(result.error);
    value["provider"] = result.provider;
    value["model"] = result.model;
    return value;
}

void redact_test_result(ProviderTestResult& result, std::string_view secret) {
    // A one-element span over the parameter itself, which lives until the call returns.
    redact_test_result(result, std::span<const std::string_view>(&secret, 1));
}

void redact_test_result(ProviderTestResult& result, std::span<const std::string_view> secrets) {
    if (result.raw_response) redact_json_secrets(*result.raw_response, secrets);
    if (result.request_payload) redact_json_secrets(*result.request_payload, secrets);
    // Here the new text is returned and assigned back, while the JSON helpers above change their
    // argument.
    if (result.error) *result.error = redact_secrets(*result.error, secrets);
}

void redact_test_result(ProviderTestResult& result, std::initializer_list<std::string_view> secrets) {
    redact_test_result(result, std::span<const std::string_view>(secrets.begin(), secrets.size()));
}

void redact_key_in_test_result(ProviderTestResult& result, const ApiKey& key) {
    if (result.raw_response) redact_key_in_json(*result.raw_response, key);
    if (result.request_payload) redact_key_in_json(*result.request_payload, key);
    if (result.error) *result.error = redact_key(*result.error, key);
}

}  // namespace zarvi
