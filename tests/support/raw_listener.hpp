#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace zarvi::testing {

// A TCP listener on 127.0.0.1 (an ephemeral port) below HTTP: it writes `reply` to every
// connection as soon as it takes it, whatever the client sends, and closes it. A server that
// speaks no TLS, for a client that expects it.
class RawListener {
public:
    explicit RawListener(std::string reply);
    ~RawListener();
    RawListener(const RawListener&) = delete;
    RawListener& operator=(const RawListener&) = delete;

    [[nodiscard]] std::uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace zarvi::testing
