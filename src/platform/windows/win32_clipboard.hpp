#pragma once

#include <string_view>

#include "platform/clipboard.hpp"

namespace zarvi::platform::windows {

// The Windows clipboard as Unicode text (CF_UNICODETEXT), read and written as UTF-8.
class Win32Clipboard final : public Clipboard {
public:
    ShellResult<std::string> read_clipboard_text() override;
    // The clipboard's change count (GetClipboardSequenceNumber), which every new content raises.
    ClipboardMark mark_clipboard(std::uint32_t input_time_ms) override;
    bool wait_clipboard_taken_since(const ClipboardMark& mark, std::chrono::steady_clock::time_point deadline) override;
    // Replaces the clipboard's content with the text.
    ShellResult<void> write_clipboard_text(std::string_view text);
};

}  // namespace zarvi::platform::windows
