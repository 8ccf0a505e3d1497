// Back-end latency of a chunk: from an event's bytes written to the socket to the matching
// "translation://event" broadcast reaching a shell double (provider client -> session ->
// forwarder -> shell), median and 99th percentile. This is the whole back end's share, the
// client's included; nothing is subtracted. It stops short of the page: the real shell's
// hop to the UI thread, the web process and the page's dispatch are measured by
// bench/stream/run.sh.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/runtime/task_pool.hpp"
#include "commands/translation.hpp"
#include "engine/translation/session_registry.hpp"
#include "engine/translation/translation_session.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double to_ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string event(std::string_view content) {
    const nlohmann::json chunk = {{"choices", {{{"delta", {{"content", content}}}, {"index", 0}}}}};
    return "data: " + chunk.dump() + "\n\n";
}

// Accepts one connection per call of `serve`, reads the request head and body, then runs
// the script with the socket.
class LoopbackServer {
public:
    LoopbackServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0) {
            std::perror("bind");
            std::exit(1);
        }
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackServer() { ::close(fd_); }

    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

    // Runs the script for the next connection on a thread of its own.
    std::thread serve(std::function<void(int)> script) {
        return std::thread([this, script = std::move(script)] {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            int one = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            read_request(client);
            script(client);
            ::close(client);
        });
    }

    static bool write_all(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    static void begin_stream(int fd) {
        write_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nConnection: close\r\n\r\n");
    }

private:
    static void read_request(int fd) {
        std::string data;
        char buffer[8192];
        std::size_t need = std::string::npos;
        while (need == std::string::npos || data.size() < need) {
            const auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
            const auto end = data.find("\r\n\r\n");
            if (need == std::string::npos && end != std::string::npos) {
                std::size_t length = 0;
                const auto at = data.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(data.substr(at + 16));
                need = end + 4 + length;
            }
        }
    }

    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class NoKeyboard final : public zarvi::platform::KeyboardHook {
public:
    std::expected<void, std::string> run(zarvi::platform::InputCallback) override { return {}; }
};

// Records when each chunk broadcast arrives, by its sequence number.
class RecordingShell final : public zarvi::platform::Shell {
public:
    std::shared_ptr<zarvi::platform::Window> window(std::string_view) override { return nullptr; }
    zarvi::platform::ShellResult<zarvi::platform::CursorPosition> cursor_position() override {
        return std::unexpected("none");
    }
    zarvi::platform::ShellResult<std::vector<zarvi::platform::Monitor>> available_monitors() override {
        return std::vector<zarvi::platform::Monitor>{};
    }
    zarvi::platform::ShellResult<void> emit(std::string_view, const nlohmann::ordered_json& payload) override {
        const auto now = Clock::now();
        std::lock_guard lock(mutex_);
        if (payload["type"] == "chunk") arrivals_.emplace_back(payload["data"]["sequence"].get<std::uint64_t>(), now);
        if (payload["type"] != "chunk") ended_ = true;
        changed_.notify_all();
        return {};
    }
    zarvi::platform::ShellResult<std::string> read_clipboard_text() override { return std::string(); }
    zarvi::platform::ShellResult<std::unique_ptr<zarvi::platform::TrayIcon>> create_tray_icon(
        zarvi::platform::TrayIconSpec) override {
        return std::unexpected("none");
    }
    zarvi::platform::ShellResult<zarvi::platform::Menu> create_menu(std::vector<zarvi::platform::MenuItem>) override {
        return std::unexpected("none");
    }
    zarvi::platform::KeyboardHook& keyboard_hook() override { return keyboard_; }
    void post_to_ui(std::function<void()> job) override { job(); }
    void exit(int) override {}
    void restart() override {}

    // Waits for `count` chunks or the end of the stream.
    std::vector<std::pair<std::uint64_t, Clock::time_point>> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return arrivals_.size() >= count || ended_; });
        return arrivals_;
    }

private:
    NoKeyboard keyboard_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::uint64_t, Clock::time_point>> arrivals_;
    bool ended_ = false;
};

}  // namespace

int main() {
    constexpr std::size_t events = 2000;
    const auto dir = std::filesystem::temp_directory_path() / ("zarvi-session-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto pool = zarvi::db::DatabasePool::connect(dir / "bench.db");
    if (!pool) {
        std::fprintf(stderr, "database: %s\n", pool.error().message.c_str());
        return 1;
    }
    // No schema: the history insert at the end fails and is logged, which is not measured.
    zarvi::TranslationService service{nullptr, zarvi::SessionRegistry{}, *pool, std::chrono::seconds(60)};

    LoopbackServer server;
    std::vector<Clock::time_point> written(events + 1);
    auto serving = server.serve([&](int fd) {
        LoopbackServer::begin_stream(fd);
        for (std::size_t i = 1; i <= events; ++i) {
            const std::string frame = event("piece " + std::to_string(i));
            written[i] = Clock::now();
            LoopbackServer::write_all(fd, frame);
            std::this_thread::sleep_for(200us);
        }
        LoopbackServer::write_all(fd, "data: [DONE]\n\n");
    });

    auto begun = service.sessions.begin_session();
    zarvi::ai::ProviderConfig config{"bench", "key", "model", server.url()};
    zarvi::translation::PreparedTranslation prepared{
        .response = {},
        .request_id = begun.request_id,
        .cancel_token = begun.token,
        .provider = zarvi::ai::create_ai_provider(config),
        .config = config,
        .request = {"text", "en", "zh-CN"},
    };
    auto shell = std::make_shared<RecordingShell>();
    zarvi::platform::AppHandle app = shell;
    auto spawned = zarvi::translation::spawn_translation_session(service, std::move(prepared));
    zarvi::runtime::spawn([app, id = spawned.request_id, rx = std::move(spawned.events), s = service.sessions]() mutable {
        zarvi::commands::forward_translation_events(app, std::move(id), std::move(rx), s);
    });

    auto arrivals = shell->wait_for(events);
    serving.join();
    std::vector<double> samples;
    for (const auto& [sequence, at] : arrivals) {
        if (sequence >= 1 && sequence <= events) samples.push_back(to_ms(at - written[sequence]));
    }
    if (samples.empty()) {
        std::fprintf(stderr, "no chunk arrived\n");
        return 1;
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) {
        return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * static_cast<double>(samples.size())))];
    };
    std::printf("socket write -> shell double's broadcast (back end only, no page), %zu events: median %.3f ms, "
                "p99 %.3f ms, max %.3f ms\n",
                samples.size(), at(0.5), at(0.99), samples.back());
    std::this_thread::sleep_for(100ms);  // let the session write its end line
    std::filesystem::remove_all(dir);
    return 0;
}
