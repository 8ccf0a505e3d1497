/*
 * Makes one process per user the running instance and passes the arguments of later starts to it.
 * claim_instance creates a named mutex: whoever creates it first also makes the pipe and receives
 * a server object, while a later start finds the mutex taken, writes its arguments to the pipe as
 * one JSON message and gets an empty claim. The server's listening thread takes clients one after
 * another, decodes each message and calls the handler. release stops that thread before closing
 * the handles it works on.
 */
#include "platform/windows/named_single_instance.hpp"

#include <sddl.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_error.hpp"

namespace zarvi::platform::windows {
namespace {

// One hand-over is a few arguments; a larger message is not read.
constexpr DWORD max_message = 64 * 1024;

// CreateFileW reports failure as INVALID_HANDLE_VALUE and not as null, so both values count as no
// handle.
struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
    }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::expected<std::wstring, std::string> user_sid() {
    HANDLE raw_token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw_token)) {
        return std::unexpected(describe_last_error());
    }
    UniqueHandle token(raw_token);
    // The first GetTokenInformation call has no buffer and only reports the size needed, since the
    // SID that follows TOKEN_USER varies in length.
    DWORD size = 0;
    ::GetTokenInformation(raw_token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    if (size == 0 || !::GetTokenInformation(raw_token, TokenUser, buffer.data(), size, &size)) {
        return std::unexpected(describe_last_error());
    }
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        return std::unexpected(describe_last_error());
    }
    // ConvertSidToStringSidW allocates the text, so it is copied here and then given back with
    // LocalFree.
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

HANDLE create_pipe(const std::wstring& name, bool first) {
    DWORD open_mode = PIPE_ACCESS_INBOUND;
    // The first instance must be ours: a pipe of that name made by anyone else fails here.
    if (first) open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    // At most one pipe instance exists, so clients are served one at a time and a second one meets
    // ERROR_PIPE_BUSY. Message mode keeps the bytes of one write together as one message, which is
    // why hand_over writes everything in a single call.
    return ::CreateNamedPipeW(name.c_str(), open_mode, PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                              1, 0, max_message, 0, nullptr);
}

std::expected<void, std::string> hand_over(const std::wstring& pipe_name, const InstanceStart& self,
                                           std::chrono::milliseconds patience) {
    const std::string message = encode_instance_start(self);
    if (message.size() > max_message) return std::unexpected(std::string("the start's arguments are too long"));
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        UniqueHandle pipe(::CreateFileW(pipe_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        if (pipe.get() != INVALID_HANDLE_VALUE) {
            DWORD written = 0;
            if (!::WriteFile(pipe.get(), message.data(), static_cast<DWORD>(message.size()), &written, nullptr) ||
                written != message.size()) {
                return std::unexpected("could not hand over to the running instance: " + describe_last_error());
            }
            ::FlushFileBuffers(pipe.get());
            return {};
        }
        // Read at once, before another call can overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        // Busy (another start is being served) or not made yet: wait while there is time.
        if (error != ERROR_PIPE_BUSY && error != ERROR_FILE_NOT_FOUND) {
            return std::unexpected("could not reach the running instance: " + describe_error(error));
        }
        // Checked after an attempt, so even a patience of zero tries the pipe once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::unexpected("the running instance does not answer: " + describe_error(error));
        }
        ::Sleep(20);
    }
}

}  // namespace

InstanceStart current_start() {
    InstanceStart start;
    int count = 0;
    if (wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        // Starts at 1 because the first entry is the program's name.
        for (int i = 1; i < count; ++i) start.args.push_back(to_utf8_lossy(args[i]));
        ::LocalFree(args);
    }
    // Without a buffer the call returns the length including the terminator, with one the length
    // without it. For C:\a that is 5 and then 4, and the resize drops the extra character.
    const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
    std::wstring cwd(length, L'\0');
    cwd.resize(::GetCurrentDirectoryW(length, cwd.data()));
    start.cwd = to_utf8_lossy(cwd);
    return start;
}

std::string encode_instance_start(const InstanceStart& start) {
    nlohmann::json message = {{"args", start.args}, {"cwd", start.cwd}};
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::expected<InstanceStart, std::string> decode_instance_start(std::string_view message) {
    // With exceptions turned off, a parse failure yields a discarded value, which is not an object
    // and so is refused by the next check.
    const auto json = nlohmann::json::parse(message, nullptr, false);
    if (!json.is_object() || !json.contains("args") || !json["args"].is_array() || !json.contains("cwd") ||
        !json["cwd"].is_string()) {
        return std::unexpected(std::string("not a start message"));
    }
    InstanceStart start;
    for (const auto& arg : json["args"]) {
        // One argument that is not a string refuses the whole message, so the handler never gets a
        // partial list.
        if (!arg.is_string()) return std::unexpected(std::string("not a start message"));
        start.args.push_back(arg.get<std::string>());
    }
    start.cwd = json["cwd"].get<std::string>();
    return start;
}

std::expected<InstanceNames, std::string> instance_names(std::string_view app_id) {
    auto id = to_wide(app_id);
    if (!id) return std::unexpected(id.error());
    auto sid = user_sid();
    if (!sid) return std::unexpected("cannot identify the user: " + sid.error());
    // For the identifier "app" and a SID S the names are Local\app-S and \\.\pipe\app-S.
    return InstanceNames{L"Local\\" + *id + L"-" + *sid, L"\\\\.\\pipe\\" + *id + L"-" + *sid};
}

// Takes over both handles; release closes them.
NamedPipeInstanceServer::NamedPipeInstanceServer(HANDLE mutex, HANDLE pipe, std::wstring pipe_name)
    : mutex_(mutex), pipe_(pipe), pipe_name_(std::move(pipe_name)) {}

NamedPipeInstanceServer::~NamedPipeInstanceServer() { release(); }

// A second call, or one after release, does nothing, so there is at most one listening thread.
void NamedPipeInstanceServer::listen(std::function<void(InstanceStart)> on_start) {
    if (thread_.joinable() || stopping_) return;
    thread_ = std::thread([this, on_start = std::move(on_start)] { serve(on_start); });
}

void NamedPipeInstanceServer::serve(const std::function<void(InstanceStart)>& on_start) {
    std::string buffer(max_message, '\0');
    while (!stopping_) {
        // ERROR_PIPE_CONNECTED means that a client connected before this call began to wait, which
        // is as good as a success.
        if (!::ConnectNamedPipe(pipe_, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
            if (stopping_) break;
            ::Sleep(20);  // a client that came and went; try again
            continue;
        }
        // The connection may be the one release makes to end the wait; it carries no message.
        if (stopping_) break;
        std::string message;
        // A message of up to 65536 bytes fits in one read. ERROR_MORE_DATA says that the rest of
        // the same message is still waiting, and the loop stops asking once more than max_message
        // bytes have been collected.
        for (;;) {
            DWORD read = 0;
            const BOOL ok = ::ReadFile(pipe_, buffer.data(), max_message, &read, nullptr);
            message.append(buffer.data(), read);
            if (ok || ::GetLastError() != ERROR_MORE_DATA || message.size() > max_message) break;
        }
        ::DisconnectNamedPipe(pipe_);
        // A message that does not decode is dropped. The handler runs on this thread, so the next
        // client waits until it returns, and it must not call release, which joins this thread.
        if (auto start = decode_instance_start(message); start && on_start) on_start(std::move(*start));
    }
}

// The null mutex marks a server already released, so the destructor may follow an explicit call.
// stopping_ is set before the wake-up connection so that serve sees it on waking, and the handles
// are closed only after the join because serve uses pipe_ until then.
void NamedPipeInstanceServer::release() {
    if (mutex_ == nullptr) return;
    stopping_ = true;
    if (thread_.joinable()) {
        // Wakes a ConnectNamedPipe that waits for a client.
        UniqueHandle wake(::CreateFileW(pipe_name_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        wake.reset();
        thread_.join();
    }
    ::CloseHandle(pipe_);
    ::CloseHandle(mutex_);
    mutex_ = nullptr;
    pipe_ = nullptr;
}

std::expected<InstanceClaim, std::string> claim_instance(std::string_view app_id, const InstanceStart& self,
                                                         std::chrono::milliseconds patience) {
    auto names = instance_names(app_id);
    if (!names) return std::unexpected(names.error());
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, names->mutex.c_str());
    // Only its existence counts: the mutex lives while the running instance holds it.
    if (mutex == nullptr) return std::unexpected("cannot create the instance mutex: " + describe_last_error());
    // CreateMutexW still returns a valid handle here. It is closed at once, or this process would
    // keep the mutex alive after the running instance has gone.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        if (auto handed = hand_over(names->pipe, self, patience); !handed) return std::unexpected(handed.error());
        return InstanceClaim{};
    }
    const HANDLE pipe = create_pipe(names->pipe, true);
    if (pipe == INVALID_HANDLE_VALUE) {
        // The description is taken before CloseHandle, which could change the last error.
        const std::string error = describe_last_error();
        ::CloseHandle(mutex);
        return std::unexpected("cannot create the instance pipe: " + error);
    }
    return InstanceClaim{std::make_unique<NamedPipeInstanceServer>(mutex, pipe, names->pipe)};
}

}  // namespace zarvi::platform::windows
