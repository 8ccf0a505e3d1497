/*
 * Replaces a stored key with redacted_text in plain strings, JSON trees and provider test results.
 * redact_key does the matching, and the other functions hand it each string they reach, object
 * member names included. An empty stored key leaves the input unredacted.
 */
#include "services/ai/key_redaction.hpp"

#include <utility>
#include <vector>

#include "error/command_error.hpp"
#include "util/text.hpp"

namespace zarvi::ai {
namespace {

constexpr std::size_t max_error_chars = 500;

}  // namespace

std::string redact_key(std::string_view text, std::string_view stored_key) {
    // Without this return an empty key would match at each position and i would never advance.
    if (stored_key.empty()) return std::string(text);
    const std::string_view trimmed = text::trim(stored_key);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto rest = text.substr(i);
        // The full form is tested before the trimmed one: with "k1 " stored, "k1 y" becomes the
        // marker and "y", where the trimmed form would leave the blank behind.
        if (rest.starts_with(stored_key)) {
            out += redacted_text;
            i += stored_key.size();
        } else if (!trimmed.empty() && rest.starts_with(trimmed)) {
            out += redacted_text;
            i += trimmed.size();
        } else {
            out += text[i];
            ++i;
        }
    }
    return out;
}

std::string sanitize_provider_error(std::string_view text, std::string_view stored_key) {
    // Redaction comes before the cut, since a key cut in half would no longer match.
    return text::cut_chars(redact_key(text, stored_key), max_error_chars);
}

void redact_key_in_json(nlohmann::json& value, std::string_view stored_key) {
    if (stored_key.empty()) return;
    if (value.is_string()) {
        value = redact_key(value.get_ref<const std::string&>(), stored_key);
    } else if (value.is_array()) {
        for (auto& element : value) redact_key_in_json(element, stored_key);
    } else if (value.is_object()) {
        // Member names can hold the key and cannot be renamed in place, so the object is taken
        // apart and rebuilt.
        std::vector<std::pair<std::string, nlohmann::json>> entries;
        for (auto& [key, member] : value.items()) entries.emplace_back(key, std::move(member));
        nlohmann::json redacted = nlohmann::json::object();
        for (auto& [key, member] : entries) {
            redact_key_in_json(member, stored_key);
            redacted[redact_key(key, stored_key)] = std::move(member);
        }
        value = std::move(redacted);
    }
}

void redact_key_in_test_result(ProviderTestResult& result, std::string_view stored_key) {
    if (stored_key.empty()) return;
    if (result.raw_response) redact_key_in_json(*result.raw_response, stored_key);
    if (result.request_payload) redact_key_in_json(*result.request_payload, stored_key);
    if (result.error) result.error = redact_key(*result.error, stored_key);
}

}  // namespace zarvi::ai
