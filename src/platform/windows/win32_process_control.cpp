#include "platform/windows/win32_process_control.hpp"

#include <windows.h>

#include <cstdio>

#include "base/logger/logger.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_error.hpp"

namespace zarvi::platform::windows {
namespace {

// The rules of CommandLineToArgvW: backslashes are literal except before a double quote,
// where each pair stands for one backslash and an odd one escapes the quote.
void append_quoted(std::wstring& line, const std::wstring& part) {
    if (!part.empty() && part.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += part;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : part) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
        else line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');  // before the closing quote
    line += L'"';
}

std::wstring own_executable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

}  // namespace

std::wstring quote_command_line(const std::vector<std::wstring>& parts) {
    std::wstring line;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) line += L' ';
        append_quoted(line, parts[i]);
    }
    return line;
}

void Win32ProcessControl::exit(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::ExitProcess(static_cast<UINT>(code));
}

void Win32ProcessControl::restart() {
    const std::wstring program = own_executable();
    if (program.empty()) {
        zarvi::log("ERROR", "无法重新启动: " + describe_last_error());
        return;
    }
    std::vector<std::wstring> parts = {program};
    for (const std::string& arg : args_) parts.push_back(to_wide(arg).value_or(std::wstring()));
    std::wstring command_line = quote_command_line(parts);

    if (instance_ != nullptr) instance_->release();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        zarvi::log("ERROR", "无法重新启动: " + describe_last_error());
        return;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    exit(0);
}

}  // namespace zarvi::platform::windows
