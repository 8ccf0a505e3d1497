#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/secrets/api_key.hpp"

namespace zarvi {

// A service that echoes a key may echo it as it was sent or as it is stored (see ApiKey):
// so every text that leaves the back end is cleaned of both forms of a key, each replaced
// with "[REDACTED]" (the redaction of several secrets of error/command_error: one
// left-to-right pass, the longer form where both match).

// The one key of a provider request. No key changes nothing; a key of blanks is still a key.
std::string redact_key(std::string_view text, const ApiKey& key);

// redact_key, then cut to 500 characters followed by "…" when longer: the provider error
// text as the front end gets it.
std::string sanitize_provider_error(std::string_view text, const ApiKey& key);

// redact_key inside every string and every member name of a JSON value. When two member
// names become equal, the later one in key order wins.
void redact_key_in_json(nlohmann::json& value, const ApiKey& key);

// Every key in play, each as stored or typed, in a text that may reach the user or the log
// (a store's error text, say). A blank key is left alone here, as it would otherwise erase
// every blank of the text.
std::string redact_keys(std::string_view text, std::initializer_list<std::string_view> keys);

}  // namespace zarvi
