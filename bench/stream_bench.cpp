// Stream figures of the provider clients against a loopback server, all short of the page
// (bench/stream/run.sh measures up to it):
//   - decoding throughput of the server-sent-event decoder alone, in memory;
//   - throughput of the OpenAI-compatible client end to end: HTTP over loopback TCP, the
//     decoder and the deltas into a channel of 100, with the translation-length limit
//     raised to hold the whole stream (a real translation stops at 1,048,576 characters);
//   - latency from an event's bytes written to the loopback TCP socket to its delta in the
//     client's channel (median, 99th percentile), beside a bare TCP loopback hand-over of
//     the same shape;
//   - latency of a cancel on a stalled stream until the call returns and until the
//     server sees the connection close.
// Targets: added latency under 0.5 ms (median); cancel under 20 ms.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/runtime/channel.hpp"
#include "machine_load.hpp"
#include "engine/ai/openai_compatible_provider.hpp"
#include "engine/ai/streaming.hpp"
#include "support/loopback_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using zarvi::ai::StreamMessage;

double to_ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
    double median = 0;
    double p99 = 0;
    double max = 0;
};

Stats stats_of(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))]; };
    return {at(0.5), at(0.99), samples.back()};
}

std::string event(std::string_view content) {
    const nlohmann::json chunk = {{"choices", {{{"delta", {{"content", content}}}, {"index", 0}}}}};
    return "data: " + chunk.dump() + "\n\n";
}

using zarvi::testing::Exchange;
using zarvi::testing::LoopbackServer;

// The two ends of a bare loopback TCP connection, no HTTP on it: the yardstick of the
// hand-over.
std::pair<int, int> bare_tcp_connection() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("bind");
        std::exit(1);
    }
    const int writer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reader = ::connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                           ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)
                           : -1;
    ::close(listener);
    int one = 1;
    ::setsockopt(writer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(reader, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return {writer, reader};
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

zarvi::ai::ProviderConfig config_for(const LoopbackServer& server) {
    return {"bench", "key", "model", server.url("/v1")};
}

const zarvi::ai::TranslateRequest request{"text", "en", "zh-CN"};

void decoder_throughput() {
    std::string body;
    while (body.size() < 64u * 1024 * 1024) body += event("some translated words, 你好世界 ");
    const std::size_t chunk = 16 * 1024;
    const auto start = Clock::now();
    zarvi::ai::SseDecoder decoder;
    std::size_t events = 0;
    for (std::size_t at = 0; at < body.size(); at += chunk) {
        events += decoder.push(std::string_view(body).substr(at, chunk)).value().size();
    }
    events += decoder.finish().value().size();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("decoder alone:       %8.1f MB/s  (%zu events, %.1f MB in 16 KiB chunks)\n",
                static_cast<double>(body.size()) / 1e6 / seconds, events, static_cast<double>(body.size()) / 1e6);
}

void end_to_end_throughput() {
    std::string block;
    for (int i = 0; i < 200; ++i) block += event("some translated words, 你好世界 ");
    const std::size_t total = 64u * 1024 * 1024;
    std::atomic<std::size_t> written{0};  // by the server's thread
    LoopbackServer server([&](Exchange& ex) {
        ex.begin_stream();
        while (written < total) {
            if (!ex.write(block)) return;
            written += block.size();
        }
        ex.write("data: [DONE]\n\n");
    });
    // The whole stream is one translation: the client's limit on a translation's length
    // would end it after about 3.7 MB of these events.
    zarvi::ai::ProviderClientOptions options{std::chrono::milliseconds(120000)};
    options.max_translation_chars = total;
    zarvi::ai::OpenAiCompatibleProvider provider(config_for(server), options);
    auto [tx, rx] = zarvi::runtime::make_channel<StreamMessage>(100);
    std::size_t deltas = 0;
    bool done = false;
    std::thread consumer([&, receiver = std::move(rx)]() mutable {
        while (auto m = receiver.recv()) {
            deltas += m->kind == StreamMessage::Kind::delta;
            done = done || m->kind == StreamMessage::Kind::done;
        }
    });
    const auto start = Clock::now();
    const auto result = provider.translate_stream(request, std::move(tx), {});
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    consumer.join();
    std::printf("client end to end:   %8.1f MB/s  (%.1f MB, %zu deltas over loopback TCP into a channel of 100)%s\n",
                static_cast<double>(written.load()) / 1e6 / seconds, static_cast<double>(written.load()) / 1e6, deltas,
                result && done ? "" : "  [FAILED]");
    if (!result) std::printf("  the stream failed: %s\n", result.error().message.c_str());
}

void delta_latency() {
    constexpr int samples = 3000;
    std::mutex mutex;
    std::condition_variable seen_cv;
    int seen = 0;
    std::vector<Clock::time_point> written(samples);
    std::vector<Clock::time_point> received(samples);

    std::optional<LoopbackServer> server(std::in_place, [&](Exchange& ex) {
        ex.begin_stream();
        for (int i = 0; i < samples; ++i) {
            const auto bytes = event(std::to_string(i));
            written[static_cast<std::size_t>(i)] = Clock::now();
            ex.write(bytes);
            std::unique_lock lock(mutex);
            seen_cv.wait_for(lock, 2s, [&] { return seen > i; });  // one event in flight at a time
        }
    });
    zarvi::ai::OpenAiCompatibleProvider provider(config_for(*server));
    auto [tx, rx] = zarvi::runtime::make_channel<StreamMessage>(100);
    std::thread consumer([&, receiver = std::move(rx)]() mutable {
        while (auto m = receiver.recv()) {
            if (m->kind != StreamMessage::Kind::delta) continue;
            const auto now = Clock::now();
            std::lock_guard lock(mutex);
            received[static_cast<std::size_t>(seen)] = now;
            ++seen;
            seen_cv.notify_all();
        }
    });
    provider.translate_stream(request, std::move(tx), {});
    consumer.join();
    server.reset();  // once the script is done

    // The same hand-over over a bare loopback TCP connection (the client's own path),
    // one event in flight at a time, its reader polling and waking a waiting writer through
    // a condition variable as the consumer above does: what the machine costs anyway.
    std::vector<double> baseline(samples);
    {
        const auto [writer, reader] = bare_tcp_connection();
        std::vector<Clock::time_point> sent_at(samples);
        int done = 0;  // guarded by `mutex`
        std::thread reading([&, fd = reader] {
            const auto bytes = event("0");
            std::string buffer(bytes.size(), '\0');
            for (int i = 0; i < samples; ++i) {
                std::size_t got = 0;
                while (got < bytes.size()) {
                    pollfd p{fd, POLLIN, 0};
                    ::poll(&p, 1, 1000);
                    const auto n = ::recv(fd, buffer.data() + got, bytes.size() - got, 0);
                    if (n <= 0) return;
                    got += static_cast<std::size_t>(n);
                }
                const auto now = Clock::now();
                std::lock_guard lock(mutex);
                baseline[static_cast<std::size_t>(i)] = to_ms(now - sent_at[static_cast<std::size_t>(i)]);
                done = i + 1;
                seen_cv.notify_all();
            }
        });
        if (reader >= 0) {
            const auto bytes = event("0");
            for (int i = 0; i < samples; ++i) {
                {
                    std::lock_guard lock(mutex);
                    sent_at[static_cast<std::size_t>(i)] = Clock::now();
                }
                write_all(writer, bytes);
                std::unique_lock lock(mutex);
                if (!seen_cv.wait_for(lock, 2s, [&] { return done > i; })) break;
            }
        }
        ::close(writer);
        reading.join();
        ::close(reader);
        baseline.resize(static_cast<std::size_t>(done));
    }

    std::vector<double> latency;
    for (int i = 0; i < seen; ++i) latency.push_back(to_ms(received[static_cast<std::size_t>(i)] - written[static_cast<std::size_t>(i)]));
    const auto total = stats_of(latency);
    const auto base = stats_of(baseline);
    std::printf("socket write -> delta in the client's channel (no page): median %.3f ms, p99 %.3f ms, max %.3f ms  "
                "(%d events)\n", total.median, total.p99, total.max, seen);
    std::printf("  bare TCP loopback write -> reader woken:           median %.3f ms, p99 %.3f ms\n", base.median,
                base.p99);
    std::printf("  difference of the medians (the client's share):    %.3f ms  (target < 0.5 ms)\n",
                total.median - base.median);
}

void cancel_latency() {
    constexpr int runs = 50;
    std::vector<double> returned;
    std::vector<double> closed;
    for (int run = 0; run < runs; ++run) {
        LoopbackServer server([&](Exchange& ex) {
            ex.begin_stream();
            ex.write(event("first"));
            ex.wait_for_peer_close(30s);
        });
        zarvi::ai::OpenAiCompatibleProvider provider(config_for(server));
        zarvi::runtime::CancellationToken token;
        auto [tx, rx] = zarvi::runtime::make_channel<StreamMessage>(100);
        Clock::time_point returned_at{};
        std::thread caller([&, sender = std::move(tx)]() mutable {
            provider.translate_stream(request, std::move(sender), token);
            returned_at = Clock::now();
        });
        rx.recv();  // the first delta: the stream is running and now stalls
        std::this_thread::sleep_for(20ms);
        const auto cancelled_at = Clock::now();
        token.cancel();
        caller.join();
        const auto closed_at = server.wait_for_close(30s).value_or(cancelled_at);
        returned.push_back(to_ms(returned_at - cancelled_at));
        closed.push_back(to_ms(closed_at - cancelled_at));
    }
    const auto r = stats_of(returned);
    const auto c = stats_of(closed);
    std::printf("cancel to return:    median %.3f ms, p99 %.3f ms, max %.3f ms  (target < 20 ms)\n", r.median, r.p99, r.max);
    std::printf("cancel to FIN seen:  median %.3f ms, p99 %.3f ms, max %.3f ms  (%d runs)\n", c.median, c.p99, c.max, runs);
}

}  // namespace

int main() {
    ::setenv("no_proxy", "127.0.0.1", 1);
    print_machine_load();
    decoder_throughput();
    end_to_end_throughput();
    delta_latency();
    cancel_latency();
    return 0;
}
