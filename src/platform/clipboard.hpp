#pragma once

#include <string>

#include "platform/window.hpp"

namespace zarvi::platform {

// The desktop's clipboard, as text (UTF-8).
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Fails with the shell's text when the clipboard holds no text or cannot be read.
    virtual ShellResult<std::string> read_clipboard_text() = 0;
};

}  // namespace zarvi::platform
