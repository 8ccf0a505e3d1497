#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/logger/logger.hpp"
#include "commands/dispatcher.hpp"
#include "commands/provider_checks.hpp"
#include "commands/speech.hpp"
#include "storage/repositories/provider_configs.hpp"
#include "support/command_calls.hpp"
#include "support/fake_shell.hpp"
#include "support/loopback_server.hpp"
#include "support/test_app_state.hpp"

namespace zarvi::speech::testing {

using namespace std::chrono_literals;

// What the loopback provider was sent.
using SeenRequest = zarvi::testing::RecordedRequest;

// A provider on 127.0.0.1: every request is recorded and answered by the current handler.
// `hold()` makes the handler wait until `release()` (or the server stops), like a provider
// that takes its time.
class LoopbackProvider {
public:
    using Handler = zarvi::testing::LoopbackServer::Handler;

    LoopbackProvider() {
        server_.answer([this](const httplib::Request& request, httplib::Response& response) {
            Handler handler;
            {
                std::unique_lock lock(mutex_);
                handler = handler_;
                if (held_) held_cv_.wait_for(lock, 10s, [this] { return !held_; });
            }
            if (handler) handler(request, response);
        });
    }
    ~LoopbackProvider() { release(); }

    void answer(Handler handler) {
        std::lock_guard lock(mutex_);
        handler_ = std::move(handler);
    }
    void answer(int status, std::string body, std::string content_type = "application/json") {
        answer([=](const httplib::Request&, httplib::Response& response) {
            response.status = status;
            response.set_content(body, content_type);
        });
    }
    // A reply the test writes itself (no copy of a large body per request); replaces the
    // handler, and hold() no longer applies.
    void script(zarvi::testing::LoopbackServer::Script script) { server_.answer(std::move(script)); }
    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            held_ = false;
        }
        held_cv_.notify_all();
    }
    // Waits until `count` requests have arrived.
    bool wait_for_requests(std::size_t count) { return server_.wait_for_requests(count); }
    [[nodiscard]] std::vector<SeenRequest> seen() const { return server_.requests(); }
    [[nodiscard]] std::string url(std::string_view path = "") const { return server_.url(path); }

private:
    mutable std::mutex mutex_;
    std::condition_variable held_cv_;
    Handler handler_;
    bool held_ = false;
    zarvi::testing::LoopbackServer server_;  // last: it stops before what its handler reads goes
};

// The application state in a fake shell with the speech and provider check commands registered.
class SpeechCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        commands::register_core_commands(commands::command_registry());
        commands::command_registry().register_commands(commands::speech_commands());
        commands::command_registry().register_commands(commands::provider_check_commands());
    }
    void SetUp() override {
        zarvi::testing::route_commands(*shell);
        app.manage_in(*shell);
    }

    platform::CommandReply call(const std::string& name, const std::string& args = "{}",
                                std::chrono::milliseconds timeout = 10s) {
        return zarvi::testing::call_command(*shell, name, args, "main", timeout);
    }

    void write_speech_row(const std::string& id, bool enabled, const std::string& model,
                          const std::optional<std::string>& base_url, const std::string& voice = "v1",
                          const std::string& format = "mp3") {
        auto tx = app.services->db.begin();
        ASSERT_TRUE(tx.has_value());
        ASSERT_TRUE(upsert_speech_provider_config(*tx, id, enabled, model, base_url, voice, format).has_value());
        ASSERT_TRUE(tx->commit().has_value());
    }
    void write_translation_row(const std::string& id, bool enabled, const std::string& model,
                               const std::optional<std::string>& base_url) {
        auto tx = app.services->db.begin();
        ASSERT_TRUE(tx.has_value());
        ASSERT_TRUE(upsert_provider_config(*tx, id, enabled, model, base_url).has_value());
        ASSERT_TRUE(tx->commit().has_value());
    }

    // Log messages since the test began.
    [[nodiscard]] std::vector<std::string> log_messages_with(std::string_view part) const {
        std::vector<std::string> found;
        for (const auto& entry : copy_log_buffer(logger())) {
            if (entry.message.find(part) != std::string::npos) found.push_back(entry.message);
        }
        return found;
    }

    std::shared_ptr<platform::fake::FakeShell> shell = std::make_shared<platform::fake::FakeShell>();
    zarvi::testing::TestAppState app;
    LoopbackProvider provider;
};

// A speech reply of exactly `size` bytes whose audio string fills what the JSON around it
// (`reply_framing_bytes`) leaves.
inline constexpr std::size_t reply_framing_bytes = 47;
inline std::string reply_of_size(std::size_t size) {
    const std::string head = R"({"choices":[{"message":{"audio":{"data":")";
    const std::string tail = R"("}}}]})";
    return head + std::string(size - reply_framing_bytes, 'A') + tail;
}

// Three minutes of a quiet 440 Hz square wave as a 16 kHz, 16-bit mono WAV file (5.76 MB).
inline std::string three_minute_wav() {
    constexpr std::uint32_t rate = 16000;
    constexpr std::uint32_t samples = rate * 180;
    std::string wav;
    wav.reserve(44 + samples * 2);
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    };
    wav += "RIFF";
    put(36 + samples * 2, 4);
    wav += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
    wav += "data";
    put(samples * 2, 4);
    for (std::uint32_t i = 0; i < samples; ++i) put((i * 880u / rate) % 2u ? 2000u : 0x10000u - 2000u, 2);
    return wav;
}

// A value as a failure message shows it: its size and its beginning, never the whole of a
// reply that may be 32 MiB long.
inline std::string brief(const nlohmann::json& value) {
    const std::string text = value.dump();
    constexpr std::size_t shown = 160;
    if (text.size() <= shown) return text;
    return std::to_string(text.size()) + " bytes: " + text.substr(0, shown) + "…";
}

// An error answer: the CommandError's JSON.
inline nlohmann::json error_of(const platform::CommandReply& reply) {
    EXPECT_FALSE(reply.ok) << brief(reply.value);
    return nlohmann::json::parse(reply.value.dump());
}

}  // namespace zarvi::speech::testing
