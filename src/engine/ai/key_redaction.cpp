#include "engine/ai/key_redaction.hpp"

#include <array>

#include "base/error/command_error.hpp"
#include "base/util/text.hpp"

namespace zarvi::ai {
namespace {

// The key as stored and as the clients send it; the stored form first, so that where
// both start at one place the longer one goes as a whole.
std::array<std::string_view, 2> key_forms(std::string_view stored_key) {
    if (stored_key.empty()) return {};
    return {stored_key, text::trim(stored_key)};
}

}  // namespace

std::string redact_key(std::string_view text, std::string_view stored_key) {
    const auto forms = key_forms(stored_key);
    return redact_secrets(text, forms);
}

std::string sanitize_provider_error(std::string_view text, std::string_view stored_key) {
    const auto forms = key_forms(stored_key);
    return sanitize_error_message(text, std::span<const std::string_view>(forms));
}

void redact_key_in_json(nlohmann::json& value, std::string_view stored_key) {
    if (stored_key.empty()) return;
    const auto forms = key_forms(stored_key);
    redact_json_secrets(value, forms);
}

void redact_key_in_test_result(ProviderTestResult& result, std::string_view stored_key) {
    const auto forms = key_forms(stored_key);
    redact_test_result(result, std::span<const std::string_view>(forms));
}

}  // namespace zarvi::ai
