/*
 * Reads, writes and watches the desktop's clipboard text. Reading happens on a detached thread
 * that leaves its result in a shared answer, so the caller waits no longer than its deadline even
 * if the clipboard's owner is slow to supply the data. Writing runs on the calling thread.
 * Watching never opens the clipboard: a mark records the system's sequence number, and the wait
 * polls until that number differs.
 */
#include "platform/windows/win32_clipboard.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/clipboard_answer.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_error.hpp"

namespace zarvi::platform::windows {
namespace {

// The clipboard is one lock for the whole desktop; another program may hold it for a
// moment, so opening is tried for a short while.
class OpenedClipboard {
public:
    OpenedClipboard() {
        // At most 20 attempts with a 10 ms pause after each failure, so roughly 200 ms in all;
        // error_ keeps the reason of the last failure.
        for (int attempt = 0; attempt < 20 && !open_; ++attempt) {
            open_ = ::OpenClipboard(nullptr) != FALSE;
            if (!open_) {
                error_ = ::GetLastError();
                ::Sleep(10);
            }
        }
    }
    ~OpenedClipboard() {
        if (open_) ::CloseClipboard();
    }
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;

    [[nodiscard]] bool is_open() const { return open_; }
    [[nodiscard]] std::string failure() const { return "cannot open the clipboard: " + describe_error(error_); }

private:
    bool open_ = false;
    DWORD error_ = 0;
};

ShellResult<std::string> read_text_now() {
    // Stays open until the function returns, because the data handle belongs to the clipboard and
    // may be used only while it is open. The text is therefore copied out before that.
    OpenedClipboard clipboard;
    if (!clipboard.is_open()) return std::unexpected(clipboard.failure());
    const HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
    if (data == nullptr) return std::unexpected(std::string(clipboard_failure::no_text));
    const auto* text = static_cast<const wchar_t*>(::GlobalLock(data));
    if (text == nullptr) return std::unexpected("cannot read the clipboard: " + describe_last_error());
    // The text ends at its terminator, and never beyond the block that holds it.
    const std::size_t capacity = ::GlobalSize(data) / sizeof(wchar_t);
    std::size_t length = 0;
    while (length < capacity && text[length] != L'\0') ++length;
    std::string utf8 = to_utf8_lossy(std::wstring_view(text, length));
    ::GlobalUnlock(data);
    return utf8;
}

}  // namespace

ShellResult<std::string> Win32Clipboard::read_clipboard_text(std::chrono::steady_clock::time_point answer_by) {
    // Shared by both threads: the reader may outlast this call, and its reference keeps the answer
    // alive.
    auto answer = std::make_shared<ClipboardAnswer>();
    try {
        std::thread([answer] {
            if (answer->wanted()) answer->give(read_text_now());
        }).detach();
    } catch (const std::system_error& e) {
        // Starting a thread can fail for lack of resources; that becomes an ordinary error result.
        return std::unexpected(std::string("cannot read the clipboard: ") + e.what());
    }
    auto text = answer->take_by(answer_by);
    if (!text) return std::unexpected(std::string(clipboard_failure::no_answer));
    return std::move(*text);
}

ClipboardMark Win32Clipboard::mark_clipboard(std::uint32_t input_time_ms, std::chrono::steady_clock::time_point) {
    return {input_time_ms, static_cast<std::uint32_t>(::GetClipboardSequenceNumber())};
}

bool Win32Clipboard::wait_clipboard_taken_since(const ClipboardMark& mark,
                                                std::chrono::steady_clock::time_point deadline) {
    // The count is the system's, read without opening the clipboard: a few short looks
    // within the wait's bound cost nothing, where a listener would need a window of its own.
    constexpr auto look_every = std::chrono::milliseconds(5);
    for (;;) {
        // Looked at before the deadline, so a change is noticed even when the time is already up.
        // Testing for a difference rather than a larger number also works when the counter wraps.
        if (static_cast<std::uint32_t>(::GetClipboardSequenceNumber()) != mark.sequence) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // The pause is cut to the time left: with 2 ms to go it sleeps 2 ms instead of 5.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(look_every, deadline - now));
    }
}

ShellResult<void> Win32Clipboard::write_clipboard_text(std::string_view text) {
    // Converting and filling the block come before opening, so invalid text or a failed allocation
    // leaves the old contents in place and the clipboard is not held meanwhile.
    auto wide = to_wide(text);
    if (!wide) return std::unexpected(wide.error());
    // Includes the terminator that CF_UNICODETEXT requires: "ab" takes 6 bytes.
    const std::size_t bytes = (wide->size() + 1) * sizeof(wchar_t);
    // SetClipboardData needs memory allocated as moveable.
    HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block == nullptr) return std::unexpected("cannot write the clipboard: " + describe_last_error());
    std::memcpy(::GlobalLock(block), wide->c_str(), bytes);
    ::GlobalUnlock(block);
    OpenedClipboard clipboard;
    if (!clipboard.is_open()) {
        ::GlobalFree(block);
        return std::unexpected(clipboard.failure());
    }
    ::EmptyClipboard();
    // Only a successful call passes the block to the system; after a failure it is still ours to
    // free.
    if (::SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
        const std::string error = describe_last_error();
        ::GlobalFree(block);
        return std::unexpected("cannot write the clipboard: " + error);
    }
    return {};  // the block is the clipboard's now
}

}  // namespace zarvi::platform::windows
