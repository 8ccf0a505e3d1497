#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/single_instance.hpp"

namespace zarvi::platform::windows {

// The kernel object names of one application identifier for the calling user: a named
// mutex in the session's namespace and a named pipe, both carrying the user's SID so that
// two users' instances never meet.
struct InstanceNames {
    std::wstring mutex;
    std::wstring pipe;
};
std::expected<InstanceNames, std::string> instance_names(std::string_view app_id);

// Held by the running instance: the mutex and the first instance of the pipe, made before
// anything listens, so that a start arriving early waits in the pipe.
class NamedPipeInstanceServer final : public RunningInstance {
public:
    NamedPipeInstanceServer(HANDLE mutex, HANDLE pipe, std::wstring pipe_name);
    ~NamedPipeInstanceServer() override;
    NamedPipeInstanceServer(const NamedPipeInstanceServer&) = delete;
    NamedPipeInstanceServer& operator=(const NamedPipeInstanceServer&) = delete;

    void listen(std::function<void(InstanceStart)> on_start) override;
    void release() override;

private:
    void serve(const std::function<void(InstanceStart)>& on_start);

    HANDLE mutex_;
    HANDLE pipe_;
    std::wstring pipe_name_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct InstanceClaim {
    std::unique_ptr<NamedPipeInstanceServer> server;  // empty: the start was handed over
    [[nodiscard]] bool handed_over() const { return server == nullptr; }
};

// Becomes the running instance of `app_id`, or hands `self` to the one that runs. Waits up
// to `patience` for a running instance whose pipe is busy or not made yet.
std::expected<InstanceClaim, std::string> claim_instance(std::string_view app_id, const InstanceStart& self,
                                                         std::chrono::milliseconds patience = std::chrono::seconds(5));

// This process's own start: its arguments after the program's name and its working
// directory, in UTF-8 (taken from the wide command line: main's argv is in the ANSI code
// page and loses every character outside it).
InstanceStart current_start();

// What travels through the pipe: {"args": [...], "cwd": "..."} in UTF-8.
std::string encode_instance_start(const InstanceStart& start);
std::expected<InstanceStart, std::string> decode_instance_start(std::string_view message);

}  // namespace zarvi::platform::windows
