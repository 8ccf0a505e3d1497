/*
 * Gives the tests other processes to work with. In a child, run_child looks up the first word in a
 * table and runs the role it names, which answers through its exit code, its standard output or a
 * file that successive generations append to. In the test process, run_self starts this same
 * executable with "--child" and collects its output through pipes, while run_host goes through a
 * shell and files under /tmp and polls for a marker file. Both fill a ChildResult whose exit_code
 * stays -1 until a real one has been read.
 */
#include "child_roles.hpp"

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <atomic>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/windows/named_single_instance.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_error.hpp"
#include "platform/windows/win32_monitors.hpp"
#include "platform/windows/win32_process_control.hpp"

namespace zarvi::windows_tests {
namespace {

using namespace zarvi::platform;
using namespace zarvi::platform::windows;

// Text that cannot be converted becomes a lone "?", so the started program gets a visibly changed
// argument and the caller needs no error path.
std::wstring wide(const std::string& text) { return to_wide(text).value_or(L"?"); }

// "second-start <app id> <args...>": 0 when handed over, 3 when it became the instance,
// 4 on a failure. Hands over its own start, without "--child second-start <app id>".
int second_start(int argc, char** argv) {
    if (argc < 1) return 4;
    InstanceStart self = current_start();
    // Needs the three leading words to be present: "--child second-start app a b" hands over just
    // "a b".
    self.args.erase(self.args.begin(), self.args.begin() + 3);
    auto claim = claim_instance(argv[0], self);
    if (!claim) {
        std::fprintf(stderr, "%s\n", claim.error().c_str());
        return 4;
    }
    return claim->handed_over() ? 0 : 3;
}

// "monitors": the monitors as JSON on standard output.
int monitors(int, char**) {
    auto list = list_monitors();
    // Nothing has been printed at this point, so a failure leaves the output empty rather than
    // half a JSON array.
    if (!list) return 4;
    nlohmann::json out = nlohmann::json::array();
    for (const Monitor& m : *list) {
        out.push_back({{"x", m.position.x}, {"y", m.position.y}, {"width", m.size.width}, {"height", m.size.height},
                       {"work_x", m.work_position.x}, {"work_y", m.work_position.y}, {"work_width", m.work_size.width},
                       {"work_height", m.work_size.height}, {"scale", m.scale_factor}});
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
}

// "restart <file> <args...>": appends its arguments as one JSON line to the file; the
// first generation then restarts itself.
int restart(int argc, char** argv) {
    if (argc < 1) return 4;
    const std::filesystem::path file = std::filesystem::u8path(argv[0]);
    // Must be asked before the stream below opens the file, since opening creates it. A missing
    // file is what marks the first generation; asked later, no generation would count as the first
    // and none would restart. A test therefore has to pass a path that does not exist yet.
    const bool first = !std::filesystem::exists(file);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    {
        // The inner scope closes the stream before the restart, so this line is written out before
        // the next generation appends its own. dump() without an indent escapes line breaks inside
        // strings, which keeps one generation to one line: "log a b" writes ["a","b"].
        std::ofstream out(file, std::ios::app);
        out << nlohmann::json(args).dump() << "\n";
    }
    if (!first) return 0;
    // Rebuilds the command line with the file in front again: "log a b" becomes "--child restart
    // log a b". The next generation then finds the file, appends its line and ends with 0.
    std::vector<std::string> all = {"--child", "restart"};
    for (int i = 0; i < argc; ++i) all.emplace_back(argv[i]);
    Win32ProcessControl control(all, nullptr);
    control.restart();
    return 5;  // the restart failed
}

// The value of a variable of this process's environment ("" when unset), and how many of its
// entries name it.
std::pair<std::string, int> variable(const wchar_t* name) {
    std::wstring value(4096, L'\0');
    const DWORD length = ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // The call answers the length without the terminator when the value fits, and the size needed
    // with it when it does not. 4095 characters still fit; 4096 answer 4097, which is not below
    // the buffer size, and give "" just as an unset variable does.
    value.resize(length < value.size() ? length : 0);
    int entries = 0;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // The search starts at index 1 because Windows keeps entries whose names begin with "=":
        // "=C:=C:\work" yields the name "=C:" and not an empty one.
        const std::wstring_view entry_name = text.substr(0, text.find(L'=', 1));
        // Ignores case, as Windows does for variable names, so two spellings of one name count as
        // two entries of it.
        if (::CompareStringOrdinal(entry_name.data(), static_cast<int>(entry_name.size()), name, -1, TRUE) == CSTR_EQUAL) {
            ++entries;
        }
    }
    ::FreeEnvironmentStringsW(block);
    return {to_utf8(value).value_or("?"), entries};
}

// "restart-handoff <file>": appends what it finds of ZARVI_HANDOFF_PROBE and ZARVI_KEPT as one
// JSON line to the file; the first generation, which sets both, then restarts itself handing
// the new process a probe of its own.
int restart_handoff(int argc, char** argv) {
    if (argc < 1) return 4;
    const std::filesystem::path file = std::filesystem::u8path(argv[0]);
    const bool first = !std::filesystem::exists(file);
    if (first) {
        ::SetEnvironmentVariableW(L"ZARVI_HANDOFF_PROBE", L"stale");
        ::SetEnvironmentVariableW(L"ZARVI_KEPT", L"kept");
    }
    // Read after the block above, so the first generation records "stale" and a later one records
    // what it was started with.
    const auto [probe, probes] = variable(L"ZARVI_HANDOFF_PROBE");
    {
        std::ofstream out(file, std::ios::app);
        out << nlohmann::json{{"probe", probe}, {"entries", probes}, {"kept", variable(L"ZARVI_KEPT").first}}.dump()
            << "\n";
    }
    if (!first) return 0;
    // The entry spells the name in lower case, yet variable() counts it under the upper-case one:
    // a stale value left beside the handed one would show as 2 entries. The character after
    // "handed" puts non-ASCII text through the handoff as well.
    Win32ProcessControl control({"--child", "restart-handoff", argv[0]}, nullptr, [](const RestartSpawn& spawn) {
        const char* entries[] = {"zarvi_handoff_probe=handed 译"};
        spawn(entries);
    });
    control.restart();
    return 5;  // the restart failed
}

// Runs a program with its standard input and output on pipes, each served by its own thread while
// this one waits. A pipe holds a limited amount, so a child that fills one while nobody reads
// would otherwise block until the timeout. The command line is taken by value because
// CreateProcessW may write to it.
ChildResult run_process(const std::wstring& program, std::wstring command_line, const std::string& input,
                        unsigned timeout_ms) {
    // Both ends of each pipe start out inheritable; the two that stay here are then taken out of
    // inheritance. A child holding a copy of in_write would never see the end of its own input.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, in_read = nullptr, in_write = nullptr;
    ::CreatePipe(&out_read, &out_write, &inherit, 0);
    ::CreatePipe(&in_read, &in_write, &inherit, 0);
    ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    // Errors go to the test's own standard error and do not appear in the result's output.
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    ChildResult result;
    const BOOL started = ::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                          nullptr, &startup, &process);
    ::CloseHandle(out_write);
    ::CloseHandle(in_read);
    if (!started) {
        result.output = "cannot start the program: " + describe_last_error();
        ::CloseHandle(out_read);
        ::CloseHandle(in_write);
        return result;
    }
    // Closing the write end is what tells the child its input is over, so it happens for empty
    // input too.
    std::thread feeder([in_write, input] {
        DWORD written = 0;
        if (!input.empty()) ::WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
        ::CloseHandle(in_write);
    });
    // Reading ends when the last copy of the write end is closed, which is why this process closed
    // its own out_write above. Until the join, result.output belongs to this thread.
    std::thread reader([out_read, &result] {
        char buffer[4096];
        DWORD read = 0;
        while (::ReadFile(out_read, buffer, sizeof buffer, &read, nullptr) && read > 0) result.output.append(buffer, read);
        ::CloseHandle(out_read);
    });
    if (::WaitForSingleObject(process.hProcess, timeout_ms) == WAIT_OBJECT_0) {
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        // Set on this path alone: after a timeout the result keeps -1, and the 99 given to
        // TerminateProcess is not reported.
        result.exit_code = static_cast<int>(code);
    } else {
        ::TerminateProcess(process.hProcess, 99);  // our own child, by its handle
        ::WaitForSingleObject(process.hProcess, 5000);
    }
    feeder.join();
    // Has to come before result is returned, because the reader appends to it by reference.
    reader.join();
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
}

std::wstring self_path() {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH * 4);
    return std::wstring(path, length);
}

}  // namespace

int run_child(int argc, char** argv) {
    const std::map<std::string_view, int (*)(int, char**)> roles = {
        {"second-start", second_start}, {"monitors", monitors}, {"restart", restart}, {"restart-handoff", restart_handoff}};
    // argv[0] must be a valid string. An unknown role gives 2, a code the roles themselves do not
    // return.
    const auto role = roles.find(argv[0]);
    if (role == roles.end()) return 2;
    return role->second(argc - 1, argv + 1);
}

ChildResult run_self(const std::vector<std::string>& args, unsigned timeout_ms) {
    std::vector<std::wstring> parts = {self_path(), L"--child"};
    for (const auto& arg : args) parts.push_back(wide(arg));
    return run_process(parts.front(), quote_command_line(parts), {}, timeout_ms);
}

ChildResult run_host(const std::vector<std::string>& command, const std::string& input, unsigned timeout_ms) {
    // Together with the process id this keeps the files of separate calls apart: the first call in
    // process 312 uses the stem /tmp/zarvi-windows-test-312-0, which through_z turns into
    // Z:\tmp\zarvi-windows-test-312-0 plus the ending.
    static std::atomic<int> counter{0};
    // Unix paths for the shell, and the same files through wine's Z: drive for us.
    const std::string stem = "/tmp/zarvi-windows-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             std::to_string(counter++);
    auto through_z = [](const std::string& unix_path) {
        std::string path = "Z:" + unix_path;
        for (char& c : path) {
            if (c == '/') c = '\\';
        }
        return std::filesystem::u8path(path);
    };
    const auto in = through_z(stem + ".in"), out = through_z(stem + ".out"), done = through_z(stem + ".done");
    // The temporary stream is closed at the end of this statement, so the input is complete before
    // the shell opens it.
    std::ofstream(in, std::ios::binary) << input;
    // The stem arrives as $0 and the command as "$@", so its arguments are not parsed by the shell
    // again. The exit code is written to a .tmp file and then renamed: once .done exists, it
    // already holds the whole number and the output is finished.
    std::vector<std::wstring> parts = {L"/bin/sh", L"-c",
                                       L"p=$0; \"$@\" <\"$p.in\" >\"$p.out\" 2>/dev/null; echo $? >\"$p.tmp\"; "
                                       L"mv \"$p.tmp\" \"$p.done\"",
                                       wide(stem)};
    for (const auto& part : command) parts.push_back(wide(part));
    ChildResult result;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = quote_command_line(parts);
    if (!::CreateProcessW(parts.front().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        result.output = "cannot start the program: " + describe_last_error();
        return result;
    }
    if (process.hThread != nullptr) ::CloseHandle(process.hThread);
    if (process.hProcess != nullptr) ::CloseHandle(process.hProcess);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!std::filesystem::exists(done) && std::chrono::steady_clock::now() < deadline) ::Sleep(20);
    // The streams close with this block, before the files are removed. On a timeout the block is
    // skipped, leaving -1 and an empty output.
    if (std::filesystem::exists(done)) {
        std::ifstream code(done);
        code >> result.exit_code;
        std::ifstream text(out, std::ios::binary);
        result.output.assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    }
    std::error_code ignored;
    for (const auto& file : {in, out, done}) std::filesystem::remove(file, ignored);
    return result;
}

}  // namespace zarvi::windows_tests
