#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/window.hpp"

namespace zarvi::platform {

// One moment of the clipboard, taken at an input event, against which a later wait tells
// whether a program has taken the clipboard since: the event's time on the input source's
// clock (`InputEvent::time_ms`), and the clipboard's own change count where the system
// keeps one (0 where it does not).
struct ClipboardMark {
    std::uint32_t input_time_ms = 0;
    std::uint32_t sequence = 0;
    friend bool operator==(const ClipboardMark&, const ClipboardMark&) = default;
};

// The desktop's clipboard, as text (UTF-8).
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Fails with the shell's text when the clipboard holds no text or cannot be read.
    virtual ShellResult<std::string> read_clipboard_text() = 0;

    // The clipboard at the input event of `input_time_ms`. Called on the keyboard hook's
    // thread: it returns at once.
    virtual ClipboardMark mark_clipboard(std::uint32_t input_time_ms) { return {input_time_ms, 0}; }
    // Waits until a program has taken the clipboard (a new owner, or new content) since
    // `mark`, or until `deadline`; true when one has. A copy made in a browser lands a
    // moment after its key press, so a reader that follows the press waits for it.
    virtual bool wait_clipboard_taken_since(const ClipboardMark& mark,
                                            std::chrono::steady_clock::time_point deadline) {
        (void)mark;
        (void)deadline;
        return false;
    }
};

}  // namespace zarvi::platform
