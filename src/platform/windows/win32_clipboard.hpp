#pragma once

#include <string_view>

#include "platform/clipboard.hpp"

namespace zarvi::platform::windows {

// The Windows clipboard as Unicode text (CF_UNICODETEXT), read and written as UTF-8.
class Win32Clipboard final : public Clipboard {
public:
    // An owner that renders its text on demand is asked for it by GetClipboardData, which
    // waits for its answer: the read runs on a thread of its own, and an answer after
    // `answer_by` is dropped.
    ShellResult<std::string> read_clipboard_text(std::chrono::steady_clock::time_point answer_by) override;
    // The clipboard's change count (GetClipboardSequenceNumber), which every new content
    // raises; the system keeps it at all times, so nothing needs following.
    ClipboardMark mark_clipboard(std::uint32_t input_time_ms,
                                 std::chrono::steady_clock::time_point watch_until) override;
    bool wait_clipboard_taken_since(const ClipboardMark& mark, std::chrono::steady_clock::time_point deadline) override;
    // Replaces the clipboard's content with the text.
    ShellResult<void> write_clipboard_text(std::string_view text);
};

}  // namespace zarvi::platform::windows
