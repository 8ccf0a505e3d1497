#include "platform/windows/win32_process_control.hpp"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>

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

// The name of an entry: the text before its first "=" after the first character (the
// entries of the current folders of drives, such as "=C:=C:\\", begin with one).
std::wstring_view name_of(std::wstring_view entry) { return entry.substr(0, entry.find(L'=', 1)); }

bool same_name(std::wstring_view a, std::wstring_view b) {
    return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Overwrites a text that held a secret before its memory goes back.
void wipe(std::wstring& text) {
    ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

}  // namespace

std::wstring environment_block_with(const wchar_t* base, std::span<const char* const> added) {
    std::vector<std::wstring> entries;
    entries.reserve(added.size());
    auto wipe_all = [&entries] {
        for (std::wstring& entry : entries) wipe(entry);
    };
    for (const char* entry : added) {
        auto wide = to_wide(entry);
        if (!wide) {
            wipe_all();
            return {};
        }
        entries.push_back(std::move(*wide));
    }
    std::wstring block;
    for (const wchar_t* entry = base; entry != nullptr && *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view name = name_of(entry);
        const bool replaced = std::any_of(entries.begin(), entries.end(),
                                          [&](const std::wstring& set) { return same_name(name_of(set), name); });
        if (!replaced) block.append(entry).push_back(L'\0');
    }
    // The block's final size at once: a growing string would leave copies of the secret behind.
    std::size_t size = block.size() + 1;
    for (const std::wstring& entry : entries) size += entry.size() + 1;
    block.reserve(size);
    for (const std::wstring& entry : entries) block.append(entry).push_back(L'\0');
    block.push_back(L'\0');
    wipe_all();
    return block;
}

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
    bool started = false;
    const RestartSpawn spawn = [&](std::span<const char* const> handed) {
        // The environment made for this one process when something is handed to it; the
        // program's own otherwise.
        std::wstring environment;
        if (!handed.empty()) {
            wchar_t* own = ::GetEnvironmentStringsW();
            environment = environment_block_with(own, handed);
            if (own != nullptr) ::FreeEnvironmentStringsW(own);
            if (environment.empty()) {
                zarvi::log("ERROR", "无法重新启动: 交给新进程的环境变量不是有效的 UTF-8 文本");
                return;
            }
        }
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                                   environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                                   environment.empty() ? nullptr : environment.data(), nullptr, &startup,
                                   &process) != FALSE;
        if (!started) zarvi::log("ERROR", "无法重新启动: " + describe_last_error());
        wipe(environment);
        if (!started) return;
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    };
    if (handoff_) handoff_(spawn);
    else spawn({});
    if (started) exit(0);
}

}  // namespace zarvi::platform::windows
