#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarvi::http {

// The standard reason phrase of a status code; empty for a code that has none.
std::string_view reason_phrase(std::uint16_t status);

// "500 Internal Server Error", or "599 <unknown status code>".
std::string status_text(std::uint16_t status);

}  // namespace zarvi::http
