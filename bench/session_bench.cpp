// Back-end latency of a chunk: from an event's bytes written to the socket to the matching
// "translation://event" broadcast reaching the suites' shell double on its UI thread
// (provider client -> session -> forwarder -> shell), median and 99th percentile. This is
// the whole back end's share, the client's included, plus the double's own hop to its UI
// thread; nothing is subtracted. It stops short of the page: the real shell's hop to the UI
// thread, the web process and the page's dispatch are measured by bench/stream/run.sh.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/runtime/task_pool.hpp"
#include "engine/requests/session_registry.hpp"
#include "engine/translation/translation_events.hpp"
#include "engine/translation/translation_service.hpp"
#include "engine/translation/translation_session.hpp"
#include "machine_load.hpp"
#include "support/fake_shell.hpp"
#include "support/loopback_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double to_ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string event(std::string_view content) {
    const nlohmann::json chunk = {{"choices", {{{"delta", {{"content", content}}}, {"index", 0}}}}};
    return "data: " + chunk.dump() + "\n\n";
}

// When each chunk broadcast reaches the suites' shell double, by its sequence number.
class Arrivals {
public:
    explicit Arrivals(zarvi::platform::fake::FakeShell& shell) : shell_(shell) {
        shell_.on_broadcast([this](const zarvi::platform::fake::FakeShell::Broadcast& b) {
            const auto now = Clock::now();
            std::lock_guard lock(mutex_);
            if (b.payload["type"] == "chunk") {
                arrivals_.emplace_back(b.payload["data"]["sequence"].get<std::uint64_t>(), now);
            } else {
                ended_ = true;
            }
            changed_.notify_all();
        });
    }
    ~Arrivals() { shell_.on_broadcast(nullptr); }
    Arrivals(const Arrivals&) = delete;
    Arrivals& operator=(const Arrivals&) = delete;

    // Waits for `count` chunks or the end of the stream.
    std::vector<std::pair<std::uint64_t, Clock::time_point>> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 30s, [&] { return arrivals_.size() >= count || ended_; });
        return arrivals_;
    }

private:
    zarvi::platform::fake::FakeShell& shell_;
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
    const auto service_handle = zarvi::new_translation_service(nullptr, *pool);
    zarvi::TranslationService& service = *service_handle;

    std::vector<Clock::time_point> written(events + 1);
    std::optional<zarvi::testing::LoopbackServer> server(std::in_place, [&](zarvi::testing::Exchange& ex) {
        ex.begin_stream();
        for (std::size_t i = 1; i <= events; ++i) {
            const std::string frame = event("piece " + std::to_string(i));
            written[i] = Clock::now();
            ex.write(frame);
            std::this_thread::sleep_for(200us);
        }
        ex.write("data: [DONE]\n\n");
    });

    auto begun = service.sessions.begin_session();
    zarvi::ai::ProviderConfig config{"bench", "key", "model", server->url("/v1")};
    zarvi::translation::PreparedTranslation prepared{
        .response = {},
        .request_id = begun.request_id,
        .cancel_token = begun.token,
        .provider = zarvi::ai::create_ai_provider(config),
        .config = config,
        .request = {"text", "en", "zh-CN"},
    };
    auto shell = std::make_shared<zarvi::platform::fake::FakeShell>();
    shell->keep_records(false);
    Arrivals arrivals_seen(*shell);
    zarvi::platform::AppHandle app = shell;
    auto spawned = zarvi::translation::spawn_translation_session(service, std::move(prepared));
    zarvi::runtime::spawn([app, id = spawned.request_id, rx = std::move(spawned.events), s = service.sessions]() mutable {
        zarvi::translation::forward_translation_events(app, std::move(id), std::move(rx), s);
    });

    auto arrivals = arrivals_seen.wait_for(events);
    server.reset();  // once the stream is written out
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
    print_machine_load();
    std::printf("socket write -> shell double's broadcast (back end only: client, session, forwarder, the double's "
                "hop to its UI thread; no page), one event every 0.2 ms, %zu events: median %.3f ms, "
                "p99 %.3f ms, max %.3f ms\n",
                samples.size(), at(0.5), at(0.99), samples.back());
    std::this_thread::sleep_for(100ms);  // let the session write its end line
    std::filesystem::remove_all(dir);
    return 0;
}
