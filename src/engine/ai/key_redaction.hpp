#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/ai/provider_test_result.hpp"

namespace zarvi::ai {

// The clients send the key trimmed, while the key is stored as the user typed it. A
// service that echoes the key echoes the trimmed form, so every text that leaves the back
// end is cleaned of both forms (the redaction of several secrets of error/command_error:
// one left-to-right pass, the longer form where both match). An empty key changes nothing.
std::string redact_key(std::string_view text, std::string_view stored_key);

// redact_key, then cut to 500 characters followed by "…" when longer: the provider error
// text as the front end gets it.
std::string sanitize_provider_error(std::string_view text, std::string_view stored_key);

// redact_key inside every string and every member name of a JSON value. When two member
// names become equal, the later one in key order wins.
void redact_key_in_json(nlohmann::json& value, std::string_view stored_key);

// The raw response, the request payload and the error text of a test result.
void redact_key_in_test_result(ProviderTestResult& result, std::string_view stored_key);

}  // namespace zarvi::ai
