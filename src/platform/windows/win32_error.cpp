/*
 * Turns a Windows error code into one line of UTF-8 text: the system's own message, trimmed at its
 * end, followed by the code in decimal.
 */
#include "platform/windows/win32_error.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace zarvi::platform::windows {

std::string describe_error(unsigned long code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When the system has no message for the code, the buffer stays null and the length is 0, so
    // the text ends up as "unknown error".
    std::wstring message(buffer != nullptr ? buffer : L"", length);
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.pop_back();
    }
    std::string text = to_utf8_lossy(message);
    if (text.empty()) text = "unknown error";
    return text + " (Windows error " + std::to_string(code) + ")";
}

std::string describe_last_error() { return describe_error(::GetLastError()); }

}  // namespace zarvi::platform::windows
