/*
 * Builds command errors; the database and secret store helpers fix the code and message key, mark
 * the error retryable and keep the given text as the message.
 */
#include "error/command_error.hpp"

namespace zarvi {

CommandError new_command_error(std::string code, std::string message_key, std::string message, bool retryable) {
    return CommandError{std::move(code), std::move(message_key), std::move(message), retryable};
}

CommandError from_database_error(std::string error_text) {
    return new_command_error("DB_OPERATION_FAILED", "errors.database", std::move(error_text), true);
}

CommandError from_secret_store_error(std::string error_text) {
    return new_command_error("SECRET_STORE_FAILED", "errors.secretStore", std::move(error_text), true);
}

// The message key and retry flag are left out.
std::string to_text(const CommandError& error) { return error.code + ": " + error.message; }

}  // namespace zarvi
