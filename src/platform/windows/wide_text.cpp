/*
 * Converts between UTF-8 and UTF-16 with the system's converters, each time measuring first and
 * then filling a string of exactly that size. Both strict conversions report ill-formed input as
 * an error, while the lossy one shares its helper with to_utf8 and differs only in the flag.
 */
#include "platform/windows/wide_text.hpp"

#include <windows.h>

#include <climits>

namespace zarvi::platform::windows {

std::expected<std::wstring, std::string> to_wide(std::string_view utf8) {
    if (utf8.empty()) return std::wstring();
    if (utf8.size() > INT_MAX) return std::unexpected(std::string("text too long"));
    const int size = static_cast<int>(utf8.size());
    // The explicit size keeps embedded nulls and leaves the terminator out of the count.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0) return std::unexpected(std::string("text is not valid UTF-8"));
    std::wstring out(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, out.data(), length);
    return out;
}

namespace {

// With WC_ERR_INVALID_CHARS an unpaired surrogate fails the call; with 0 it is replaced.
std::expected<std::string, std::string> convert(std::wstring_view utf16, DWORD flags) {
    if (utf16.empty()) return std::string();
    if (utf16.size() > INT_MAX) return std::unexpected(std::string("text too long"));
    const int size = static_cast<int>(utf16.size());
    const int length = ::WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return std::unexpected(std::string("text is not valid UTF-16"));
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, flags, utf16.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

}  // namespace

std::expected<std::string, std::string> to_utf8(std::wstring_view utf16) {
    return convert(utf16, WC_ERR_INVALID_CHARS);
}

// If the conversion fails even so, as for a text longer than INT_MAX, the result is empty.
std::string to_utf8_lossy(std::wstring_view utf16) { return convert(utf16, 0).value_or(std::string()); }

}  // namespace zarvi::platform::windows
