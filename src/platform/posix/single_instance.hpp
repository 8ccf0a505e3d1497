#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/single_instance.hpp"

namespace zarvi::platform::posix {

using InstanceStart = platform::InstanceStart;

// The folder of the instance lock and socket: "$XDG_RUNTIME_DIR/<app id>", or, when that
// variable is unset, "<temp dir>/<app id>-<uid>". It is created with mode 0700 and
// refused unless it is a real directory of this user that nobody else can enter.
std::expected<std::filesystem::path, std::string> instance_directory(std::string_view app_id);

// Held by the running instance: the lock file and the listening Unix socket.
class InstanceServer final : public platform::RunningInstance {
public:
    InstanceServer(int lock_fd, int listen_fd, std::filesystem::path socket_path);
    ~InstanceServer() override;
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Accepts later starts on a thread of its own and calls `on_start` there for each one
    // whose peer runs as the same user. Connections made before this call wait.
    void listen(std::function<void(InstanceStart)> on_start) override;
    // Stops listening and gives up the lock, so that a new process can take over.
    void release() override;

private:
    void serve(const std::function<void(InstanceStart)>& on_start);

    int lock_fd_;
    int listen_fd_;
    int wake_fd_ = -1;
    std::filesystem::path socket_path_;
    std::thread thread_;
};

struct InstanceClaim {
    std::unique_ptr<InstanceServer> server;  // empty: the start was handed to the running instance
    [[nodiscard]] bool handed_over() const { return server == nullptr; }
};

// Becomes the running instance (lock taken, socket bound), or hands `self` to the
// instance that holds the lock and has answered. Waits up to `patience` for a running
// instance that has not opened its socket yet.
std::expected<InstanceClaim, std::string> claim_instance(const std::filesystem::path& directory,
                                                         const InstanceStart& self,
                                                         std::chrono::milliseconds patience = std::chrono::seconds(5));

}  // namespace zarvi::platform::posix
