#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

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

// Why a clipboard read gave no text, in the words the log gives them.
namespace clipboard_failure {
// The program that holds the clipboard did not hand its content over by the read's deadline.
inline constexpr std::string_view no_answer = "剪贴板的所有者没有及时应答";
// Nobody holds the clipboard, or what it holds is not text (an image, files).
inline constexpr std::string_view no_text = "剪贴板中没有文本";
// Text whose bytes are not the encoding they claim.
inline constexpr std::string_view not_utf8 = "剪贴板中的文本不是有效的 UTF-8";
}  // namespace clipboard_failure

// The desktop's clipboard, as text (UTF-8).
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // The clipboard's text, or one of the `clipboard_failure` texts (another of the shell's
    // own when the clipboard cannot be reached at all). Returns by `answer_by`: an owner that
    // has not answered by then is given up on, and its late answer is dropped.
    virtual ShellResult<std::string> read_clipboard_text(std::chrono::steady_clock::time_point answer_by) = 0;

    // The clipboard at the input event of `input_time_ms`, and from now until `watch_until`
    // the clipboard's owners are followed, so that a wait can tell whether one took it since.
    // Called on the keyboard hook's thread: it returns at once.
    virtual ClipboardMark mark_clipboard(std::uint32_t input_time_ms,
                                         std::chrono::steady_clock::time_point watch_until) {
        (void)watch_until;
        return {input_time_ms, 0};
    }
    // Waits until a program has taken the clipboard (a new owner, or new content) since
    // `mark`, or until `deadline`; true when one has. A copy made in a browser lands a
    // moment after its key press, so a reader that follows the press waits for it. The
    // owners are followed until `deadline` at least.
    virtual bool wait_clipboard_taken_since(const ClipboardMark& mark,
                                            std::chrono::steady_clock::time_point deadline) {
        (void)mark;
        (void)deadline;
        return false;
    }
};

}  // namespace zarvi::platform
