#include "engine/secrets/key_redaction.hpp"

#include <array>
#include <span>
#include <vector>

#include "base/error/command_error.hpp"
#include "base/util/text.hpp"

namespace zarvi {
namespace {

// The stored form first, so that where both start at one place the longer one goes as a
// whole. An empty form (no key, or a key of blanks as sent) is skipped by the redaction.
std::array<std::string_view, 2> key_forms(const ApiKey& key) { return {key.stored(), key.sent()}; }

}  // namespace

std::string redact_key(std::string_view text, const ApiKey& key) {
    const auto forms = key_forms(key);
    return redact_secrets(text, forms);
}

std::string sanitize_provider_error(std::string_view text, const ApiKey& key) {
    const auto forms = key_forms(key);
    return sanitize_error_message(text, std::span<const std::string_view>(forms));
}

void redact_key_in_json(nlohmann::json& value, const ApiKey& key) {
    const auto forms = key_forms(key);
    redact_json_secrets(value, forms);
}

std::string redact_keys(std::string_view text, std::initializer_list<std::string_view> keys) {
    std::vector<ApiKey> usable;
    for (auto key : keys) {
        if (!text::is_blank(key)) usable.emplace_back(std::string(key));
    }
    std::vector<std::string_view> forms;
    for (const auto& key : usable) {
        const auto both = key_forms(key);
        forms.insert(forms.end(), both.begin(), both.end());
    }
    return redact_secrets(text, forms);
}

}  // namespace zarvi
