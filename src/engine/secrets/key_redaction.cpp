#include "engine/secrets/key_redaction.hpp"

#include <array>
#include <span>
#include <vector>

#include "base/error/command_error.hpp"
#include "base/util/text.hpp"

namespace zarvi {
namespace {

// The key as stored and as the clients send it; the stored form first, so that where
// both start at one place the longer one goes as a whole.
std::array<std::string_view, 2> key_forms(std::string_view key) {
    if (key.empty()) return {};
    return {key, text::trim(key)};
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

std::string redact_keys(std::string_view text, std::initializer_list<std::string_view> keys) {
    std::vector<std::string_view> forms;
    for (auto key : keys) {
        if (text::trim(key).empty()) continue;
        const auto both = key_forms(key);
        forms.insert(forms.end(), both.begin(), both.end());
    }
    return redact_secrets(text, forms);
}

}  // namespace zarvi
