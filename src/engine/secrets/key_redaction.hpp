#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zarvi {

// Replaces every API key in play with "[REDACTED]" in a text that may reach the user or
// the log (a store's error text, say). Keys may be stored with blanks around them, so
// each key is removed both as given and trimmed; a key that is blank is left alone, as
// it would otherwise erase every blank of the text.
std::string redact_keys(std::string_view text, std::initializer_list<std::string_view> keys);

}  // namespace zarvi
