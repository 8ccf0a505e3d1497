#pragma once

// The texts that cross the script bridge into a page: an event's payload and a command's
// answer. Compact JSON; members in the order the values hold them.

#include <string>

#include <nlohmann/json.hpp>

#include "platform/app_events.hpp"

namespace zarvi::platform {

// Compact JSON text of the value; bytes that are not UTF-8 become U+FFFD.
std::string payload_text(const nlohmann::ordered_json& payload);

// {"ok":<bool>,"value":<the result or the error value>}, as the page's bridge reads it.
std::string reply_text(const CommandReply& reply);

}  // namespace zarvi::platform
