#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zarvi {

struct ProviderTestResult;

// The failure of an application command or of a translation or speech request.
struct CommandError {
    std::string code;         // DB_OPERATION_FAILED
    std::string message_key;  // errors.database
    std::string message;      // for the user, as a rule Chinese
    bool retryable = false;

    friend bool operator==(const CommandError&, const CommandError&) = default;
};

CommandError new_command_error(std::string code, std::string message_key, std::string message, bool retryable);
CommandError from_secret_store_error(std::string error_text);
CommandError from_database_error(std::string error_text);

// As a command's error answer: members in ascending order of their keys (code, message,
// message_key, retryable), as the page has always received them.
nlohmann::ordered_json to_error_value(const CommandError& error);
// As a record (inside the failed translation event): field order.
nlohmann::ordered_json to_record_json(const CommandError& error);
// "{code}: {message}"
std::string to_text(const CommandError& error);

inline constexpr std::string_view redacted_text = "[REDACTED]";
inline constexpr std::size_t max_error_chars = 500;

// Replaces every occurrence of a non-empty secret, then cuts to 500 characters plus "…".
std::string sanitize_error_message(std::string_view text, std::string_view secret);
// Replaces the secret inside every string and key of the value. The secret must not be empty.
void redact_json_secret(nlohmann::json& value, std::string_view secret);
// Empty secret: nothing happens. Otherwise the raw response, the payload and the error.
void redact_test_result(ProviderTestResult& result, std::string_view secret);

// The same for several secrets at once (say, a key as stored and as trimmed). Empty
// secrets are skipped. One pass from left to right replaces the earliest occurrence of
// any secret, the longest where several start at one place, so a secret that contains
// another one disappears as a whole.
std::string sanitize_error_message(std::string_view text, std::span<const std::string_view> secrets);
std::string sanitize_error_message(std::string_view text, std::initializer_list<std::string_view> secrets);
void redact_json_secrets(nlohmann::json& value, std::span<const std::string_view> secrets);
void redact_test_result(ProviderTestResult& result, std::span<const std::string_view> secrets);
void redact_test_result(ProviderTestResult& result, std::initializer_list<std::string_view> secrets);
// Every occurrence of every non-empty secret in a text, without the cut.
std::string redact_secrets(std::string_view text, std::span<const std::string_view> secrets);

}  // namespace zarvi
