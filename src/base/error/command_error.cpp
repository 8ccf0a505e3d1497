/*
 * Builds the application's command errors, writes them as JSON or text, and removes secrets from
 * whatever is to be passed on. The redacting functions all filter their secrets through
 * usable_secrets and then use replace_secrets, directly for text or through redact_json for whole
 * JSON trees. Only the sanitize_error_message overloads also shorten the result.
 */
#include "base/error/command_error.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/util/text.hpp"
#include "engine/ai/provider_test_result.hpp"

namespace zarvi {
namespace {

// Non-empty and distinct.
std::vector<std::string_view> usable_secrets(std::span<const std::string_view> secrets) {
    // The views still point into the caller's strings, which must outlive the redaction.
    std::vector<std::string_view> out;
    for (auto s : secrets) {
        if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
    }
    return out;
}

// One pass from left to right: at each step the earliest occurrence of any secret is
// replaced (the longest one where several start at the same place), and the search goes
// on after it, so the replacement text itself is never searched again.
std::string replace_secrets(std::string_view text, const std::vector<std::string_view>& secrets) {
    // With one secret there is no choice between overlapping matches, so a plain replacement does.
    // An empty list goes through the loop below, finds nothing and returns the text unchanged.
    if (secrets.size() == 1) return text::replace_all(text, secrets.front(), redacted_text);
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        std::size_t best = std::string_view::npos;
        std::size_t best_length = 0;
        for (auto secret : secrets) {
            const auto hit = text.find(secret, pos);
            if (hit == std::string_view::npos) continue;
            // With the secrets "abc" and "abcd", the text "xabcdy" has both hits at 1; the length
            // 4 wins and gives "x[REDACTED]y", where the shorter one would leave the "d" behind.
            if (hit < best || (hit == best && secret.size() > best_length)) {
                best = hit;
                best_length = secret.size();
            }
        }
        if (best == std::string_view::npos) break;
        out.append(text.substr(pos, best - pos));
        out.append(redacted_text);
        // Moves on only because secrets are non-empty: an empty one would match at pos with length
        // 0 and the loop would never end.
        pos = best + best_length;
    }
    out.append(text.substr(pos));
    return out;
}

// Changes the value in place and descends through arrays and objects; numbers, booleans and null
// stay as they are.
void redact_json(nlohmann::json& value, const std::vector<std::string_view>& secrets) {
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            value = replace_secrets(value.get_ref<const std::string&>(), secrets);
            break;
        case nlohmann::json::value_t::array:
            for (auto& element : value) redact_json(element, secrets);
            break;
        case nlohmann::json::value_t::object: {
            // Keys change too, so the entries are taken out and put back; they come out in
            // ascending order of their old keys and a later entry wins a key collision.
            nlohmann::json old = std::exchange(value, nlohmann::json::object());
            for (auto& [key, member] : old.items()) {
                // The member is cleaned before it moves to its new key, so nested values are
                // finished when they are put back.
                redact_json(member, secrets);
                value[replace_secrets(key, secrets)] = std::move(member);
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

CommandError new_command_error(std::string code, std::string message_key, std::string message, bool retryable) {
    return CommandError{std::move(code), std::move(message_key), std::move(message), retryable};
}

// The text becomes the user-visible message as it is, so any secret in it must be removed by the
// caller beforehand.
CommandError from_secret_store_error(std::string error_text) {
    return new_command_error("SECRET_STORE_FAILED", "errors.secretStore", std::move(error_text), true);
}

CommandError from_database_error(std::string error_text) {
    return new_command_error("DB_OPERATION_FAILED", "errors.database", std::move(error_text), true);
}

// ordered_json keeps the order of insertion, so the order of these assignments is the order in the
// output. to_record_json differs only in putting message_key before message.
nlohmann::ordered_json to_error_value(const CommandError& error) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["code"] = error.code;
    out["message"] = error.message;
    out["message_key"] = error.message_key;
    out["retryable"] = error.retryable;
    return out;
}

nlohmann::ordered_json to_record_json(const CommandError& error) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["code"] = error.code;
    out["message_key"] = error.message_key;
    out["message"] = error.message;
    out["retryable"] = error.retryable;
    return out;
}

// For example "DB_OPERATION_FAILED: disk full"; the message key and the retryable flag are left
// out.
std::string to_text(const CommandError& error) { return error.code + ": " + error.message; }

std::string sanitize_error_message(std::string_view text, std::string_view secret) {
    return sanitize_error_message(text, std::span<const std::string_view>(&secret, 1));
}

std::string sanitize_error_message(std::string_view text, std::span<const std::string_view> secrets) {
    // Replacing comes before cutting: a secret lying across the 500-character limit would
    // otherwise be split, and its first part would no longer match.
    return text::cut_chars(replace_secrets(text, usable_secrets(secrets)), max_error_chars);
}

std::string sanitize_error_message(std::string_view text, std::initializer_list<std::string_view> secrets) {
    return sanitize_error_message(text, std::span<const std::string_view>(secrets.begin(), secrets.size()));
}

std::string redact_secrets(std::string_view text, std::span<const std::string_view> secrets) {
    return replace_secrets(text, usable_secrets(secrets));
}

void redact_json_secret(nlohmann::json& value, std::string_view secret) {
    // An empty pattern would match between every two characters; callers test for it,
    // and here it simply changes nothing.
    redact_json(value, usable_secrets(std::span<const std::string_view>(&secret, 1)));
}

void redact_json_secrets(nlohmann::json& value, std::span<const std::string_view> secrets) {
    redact_json(value, usable_secrets(secrets));
}

void redact_test_result(ProviderTestResult& result, std::string_view secret) {
    redact_test_result(result, std::span<const std::string_view>(&secret, 1));
}

// Works in place on the three optional members and skips those that are absent. The secrets are
// filtered once for all of them, and if none is usable the result is left untouched.
void redact_test_result(ProviderTestResult& result, std::span<const std::string_view> secrets) {
    const auto usable = usable_secrets(secrets);
    if (usable.empty()) return;
    if (result.raw_response) redact_json(*result.raw_response, usable);
    if (result.request_payload) redact_json(*result.request_payload, usable);
    if (result.error) *result.error = replace_secrets(*result.error, usable);
}

// The list's backing array lives until the call ends, so the span over it stays valid throughout.
void redact_test_result(ProviderTestResult& result, std::initializer_list<std::string_view> secrets) {
    redact_test_result(result, std::span<const std::string_view>(secrets.begin(), secrets.size()));
}

}  // namespace zarvi
