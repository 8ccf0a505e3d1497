#pragma once

#include <string_view>

#include "platform/clipboard.hpp"

namespace zarvi::platform::windows {

// The Windows clipboard as Unicode text (CF_UNICODETEXT), read and written as UTF-8.
class Win32Clipboard final : public Clipboard {
public:
    ShellResult<std::string> read_clipboard_text() override;
    // Replaces the clipboard's content with the text.
    ShellResult<void> write_clipboard_text(std::string_view text);
};

}  // namespace zarvi::platform::windows
