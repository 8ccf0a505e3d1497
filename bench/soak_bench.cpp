// Memory over many translations: the back end's resident size after the first 200 sessions
// and after 5,000 more, in the two ways users run them:
//   sequential  one translation after the other, each streamed to its end and saved;
//   storm       starts that replace the running one, and cancels, as fast as they come.
// The sessions go through the command layer as the page calls it (start_translation,
// cancel_translation) over a fresh database and an in-memory secret store; the provider is
// an OpenAI-compatible endpoint on 127.0.0.1 in a child process, so that its memory is not
// counted. The shell double keeps nothing of the broadcasts but counts how the sessions
// ended: a session the provider failed costs less than one streamed to its end, so a run with
// failed sessions says nothing about growth and exits with 1. Prints the resident size after
// each stage, its anonymous part, and the resident size once glibc's allocator has given back
// what it can (malloc_trim): what is left then is in use or fragmented.
//   soak_bench [SESSIONS-AFTER-WARM-UP]   (5000 unless given)

#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "commands/command_registry.hpp"
#include "commands/dispatcher.hpp"
#include "commands/translation.hpp"
#include "machine_load.hpp"
#include "storage/repositories/provider_configs.hpp"
#include "support/fake_shell.hpp"
#include "support/test_app_state.hpp"

namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr int warm_up_sessions = 200;
constexpr int pieces_per_answer = 20;

// The suites' shell double with its main window, keeping nothing of what it is given.
std::shared_ptr<zarvi::platform::fake::FakeShell> quiet_shell() {
    auto shell = std::make_shared<zarvi::platform::fake::FakeShell>();
    shell->keep_records(false);
    shell->add_window("main");
    return shell;
}

// The provider, in a child process: answers every chat request with a short stream. A plain
// HTTP server with a pool of threads: thousands of connections, one after the other, must
// each get their answer (the suites' recording server tells connections apart by socket and
// peer port, which repeat after a few thousand).
// Returns its pid and port.
std::pair<pid_t, std::uint16_t> start_provider() {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        httplib::Server server;
        server.Post(".*", [](const httplib::Request&, httplib::Response& response) {
            response.set_chunked_content_provider("text/event-stream", [](std::size_t, httplib::DataSink& sink) {
                for (int i = 0; i < pieces_per_answer; ++i) {
                    const json chunk = {
                        {"choices", {{{"delta", {{"content", "Teil " + std::to_string(i) + " "}}}, {"index", 0}}}}};
                    const std::string event = "data: " + chunk.dump() + "\n\n";
                    if (!sink.write(event.data(), event.size())) return false;
                }
                const std::string done = "data: [DONE]\n\n";
                sink.write(done.data(), done.size());
                sink.done();
                return true;
            });
        });
        const int bound = server.bind_to_any_port("127.0.0.1");
        if (bound <= 0) ::_exit(1);
        const auto port = static_cast<std::uint16_t>(bound);
        if (::write(pipe_ends[1], &port, sizeof port) != sizeof port) ::_exit(1);
        ::close(pipe_ends[1]);
        server.listen_after_bind();  // until the parent ends it
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    std::uint16_t port = 0;
    if (child < 0 || ::read(pipe_ends[0], &port, sizeof port) != sizeof port) std::exit(1);
    ::close(pipe_ends[0]);
    return {child, port};
}

// How the sessions ended, by the type of their last event ("completed", "failed",
// "cancelled"), counted from the broadcasts.
class Endings {
public:
    explicit Endings(zarvi::platform::fake::FakeShell& shell) {
        shell.on_broadcast([this](const zarvi::platform::fake::FakeShell::Broadcast& broadcast) {
            if (!broadcast.payload.is_object() || !broadcast.payload.contains("type")) return;
            const auto type = broadcast.payload["type"].get<std::string>();
            if (type == "completed") ++completed_;
            if (type == "failed") ++failed_;
            if (type == "cancelled") ++cancelled_;
        });
    }
    // Since the last call: "N completed, N failed, N cancelled"; adds the failed ones to `failures`.
    std::string take(int& failures) {
        const int completed = completed_.exchange(0);
        const int failed = failed_.exchange(0);
        const int cancelled = cancelled_.exchange(0);
        failures += failed;
        return std::to_string(completed) + " completed, " + std::to_string(failed) + " failed, " +
               std::to_string(cancelled) + " cancelled";
    }

private:
    std::atomic<int> completed_{0};
    std::atomic<int> failed_{0};
    std::atomic<int> cancelled_{0};
};

// A field of /proc/self/status in kB: VmRSS (all resident pages) or RssAnon (the heap,
// stacks and other anonymous memory; without the code and data pages of files).
long status_kb(std::string_view field) {
    long kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            const std::string_view text(line);
            if (text.starts_with(field) && text.size() > field.size() && text[field.size()] == ':') {
                kb = std::atol(line + field.size() + 1);
                break;
            }
        }
        std::fclose(f);
    }
    return kb;
}

class Soak {
public:
    explicit Soak(std::uint16_t port) {
        zarvi::commands::command_registry().register_commands(zarvi::commands::translation_commands());
        app_.manage_in(*shell_);
        auto transaction = app_.services->db.begin();
        if (!transaction ||
            !zarvi::upsert_provider_config(*transaction, "loopback", true, "soak-model",
                                           "http://127.0.0.1:" + std::to_string(port) + "/v1") ||
            !transaction->commit()) {
            std::fprintf(stderr, "cannot store the provider\n");
            std::exit(1);
        }
    }

    // One translation streamed to its end (and saved to the history).
    bool sequential(int n) { return !start(n).empty() && wait_until_idle(); }

    // A start and a second start that replaces it, every other time with a cancel of the
    // second; counts as two sessions.
    bool storm(int n) {
        const std::string first = start(n);
        const std::string second = start(n + 1);
        if (first.empty() || second.empty()) return false;
        if (n % 4 == 0) (void)call("cancel_translation", json{{"requestId", second}}.dump());
        return wait_until_idle();
    }

    // How the sessions since the last call ended (Endings::take).
    std::string endings(int& failures) { return endings_.take(failures); }

private:
    std::string start(int n) {
        const json args = {{"request",
                            {{"text", "Sentence number " + std::to_string(n) + " to translate"},
                             {"language", {{"mode", "specified"}, {"source_lang", "en"}, {"target_lang", "de"}}}}}};
        const auto reply = call("start_translation", args.dump());
        return reply.ok && reply.value.contains("request_id") ? reply.value["request_id"].get<std::string>() : "";
    }

    zarvi::platform::CommandReply call(const std::string& name, const std::string& args) {
        struct Answer {
            std::mutex mutex;
            std::condition_variable arrived;
            std::optional<zarvi::platform::CommandReply> reply;
        };
        auto answer = std::make_shared<Answer>();
        zarvi::platform::CommandMessage message;
        message.name = name;
        message.args_json = args;
        message.window = shell_->window("main");
        message.app = shell_;
        message.respond = [answer](zarvi::platform::CommandReply reply) {
            std::lock_guard lock(answer->mutex);
            answer->reply = std::move(reply);
            answer->arrived.notify_all();
        };
        if (!zarvi::commands::dispatch_command(std::move(message))) return zarvi::platform::CommandReply::failure("not found");
        std::unique_lock lock(answer->mutex);
        answer->arrived.wait_for(lock, 30s, [&] { return answer->reply.has_value(); });
        return answer->reply.value_or(zarvi::platform::CommandReply::failure("no answer"));
    }

    // No session runs any more; false after 30 s.
    bool wait_until_idle() {
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (app_.services->translation_service->sessions.has_active_session()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    zarvi::testing::TestAppState app_;
    std::shared_ptr<zarvi::platform::fake::FakeShell> shell_ = quiet_shell();
    Endings endings_{*shell_};
};

struct Stage {
    long resident_kb;
    long anon_kb;
    long trimmed_kb;  // resident after malloc_trim
};

Stage measure() {
    std::this_thread::sleep_for(500ms);  // the sessions' last lines and history rows
    Stage stage{status_kb("VmRSS"), status_kb("RssAnon"), 0};
    ::malloc_trim(0);
    stage.trimmed_kb = status_kb("VmRSS");
    return stage;
}

}  // namespace

int main(int argc, char** argv) {
    const int more = argc > 1 ? std::atoi(argv[1]) : 5000;
    const auto [provider, port] = start_provider();
    print_machine_load();
    int failures = 0;
    {
        Soak soak(port);
        for (const char* kind : {"sequential", "storm"}) {
            const bool storm = std::string_view(kind) == "storm";
            auto run = [&](int sessions, int from) {
                for (int n = from; n < from + sessions; n += storm ? 2 : 1) {
                    if (!(storm ? soak.storm(n) : soak.sequential(n))) ++failures;
                }
            };
            const auto started = std::chrono::steady_clock::now();
            run(warm_up_sessions, 0);
            const Stage warm = measure();
            const std::string warm_endings = soak.endings(failures);
            run(more, warm_up_sessions);
            const Stage soaked = measure();
            const std::string soaked_endings = soak.endings(failures);
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            const auto mb = [](long kb) { return static_cast<double>(kb) / 1024.0; };
            std::printf("%-10s resident after the first %d sessions %.1f MB (anonymous %.1f MB, %.1f MB after "
                        "malloc_trim), after %d more %.1f MB (%.1f MB, %.1f MB): growth %+.2f MB (anonymous %+.2f MB, "
                        "%+.2f MB after malloc_trim), %.0f s; sessions: %s, then %s\n",
                        kind, warm_up_sessions, mb(warm.resident_kb), mb(warm.anon_kb), mb(warm.trimmed_kb), more,
                        mb(soaked.resident_kb), mb(soaked.anon_kb), mb(soaked.trimmed_kb),
                        mb(soaked.resident_kb - warm.resident_kb), mb(soaked.anon_kb - warm.anon_kb),
                        mb(soaked.trimmed_kb - warm.trimmed_kb), seconds, warm_endings.c_str(), soaked_endings.c_str());
            std::fflush(stdout);
        }
    }
    ::kill(provider, SIGTERM);
    ::waitpid(provider, nullptr, 0);
    if (failures > 0) std::printf("%d translations did not end as expected: the growth above is not a soak's\n", failures);
    return failures > 0 ? 1 : 0;
}
