#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zarvi::platform::windows {

// UTF-8 <-> UTF-16 for the wide Win32 entry points. Ill-formed input is refused rather
// than silently replaced, since a changed name or secret would address the wrong thing.
std::expected<std::wstring, std::string> to_wide(std::string_view utf8);
std::expected<std::string, std::string> to_utf8(std::wstring_view utf16);

// For texts that come from the system itself (error messages, paths): ill-formed parts
// become U+FFFD.
std::string to_utf8_lossy(std::wstring_view utf16);

}  // namespace zarvi::platform::windows
