#pragma once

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

// As a command's error answer: a JSON value, members in ascending order.
nlohmann::json to_error_value(const CommandError& error);
// As a record (inside the failed translation event): field order.
nlohmann::ordered_json to_record_json(const CommandError& error);
// "{code}: {message}"
std::string to_text(const CommandError& error);

inline constexpr std::string_view redacted_text = "[REDACTED]";

// Replaces every occurrence of a non-empty secret, then cuts to 500 characters plus "…".
std::string sanitize_error_message(std::string_view text, std::string_view secret);
// Replaces the secret inside every string and key of the value. The secret must not be empty.
void redact_json_secret(nlohmann::json& value, std::string_view secret);
void redact_test_result(ProviderTestResult& result, std::string_view secret);

}  // namespace zarvi
