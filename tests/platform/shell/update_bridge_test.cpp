/*
 * Drives an `UpdateBridge` against an HTTP server on the loopback interface that plays both the
 * update service and the package host. The fixture signs a 300000-byte package, publishes its
 * manifest and builds an updater aimed at a throwaway program file. Each test calls the bridge
 * through `wait`, which turns the reply callback into a return value, then compares the reply, the
 * program file and, in the first test, the broadcast events. A check has to succeed before an
 * install is accepted, so most tests run the two in that order.
 */
#include <gtest/gtest.h>

#include <future>

#include "platform/shell/update_bridge.hpp"
#include "support/fake_shell.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_dir.hpp"
#include "support/update_fixture.hpp"

namespace zarvi::platform {
namespace {

using update::testing::MinisignKeys;
using update::testing::read_file;
using update::testing::write_file;

class UpdateBridgeTest : public ::testing::Test {
protected:
    // The two answers capture `this` and read `signature_` and `package_` when a request arrives,
    // not when they are registered. That is why the manifest answer can be set up before
    // `signature_` is assigned further down; no request comes before the constructor ends.
    UpdateBridgeTest() : keys_(MinisignKeys::generate(dir_.path() / "keys")) {
        write_file(executable_, "old");
        package_ = std::string(300000, 'p');
        server_.answer("/translator/update/linux/x86_64/1.4.1", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(nlohmann::json{{"version", "1.5.0"},
                                         {"notes", "新功能"},
                                         {"pub_date", "2026-12-01T10:00:00Z"},
                                         {"url", server_.url("/package")},
                                         {"signature", signature_}}
                              .dump(),
                          "application/json");
        });
        server_.answer("/package", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(package_, "application/octet-stream");
        });
        // The signature covers exactly the bytes in `package_`, and its signed comment carries the
        // same version, 1.5.0, as the manifest. Changing one of the three alone makes the offer
        // inconsistent.
        signature_ = keys_.sign(package_, update::testing::release_comment("1.5.0"));
        updater_ = std::make_shared<const update::Updater>(update::testing::updater_options(
            server_.url("/translator/update/{{target}}/{{arch}}/{{current_version}}"), keys_, executable_));
    }

    // Blocks until the bridge answers, whichever thread the callback runs on. The promise is
    // shared because the callback has to be copyable to fit in a `std::function`, and a promise is
    // not. There is no timeout here: a reply that never comes hangs the test, and a second reply
    // would throw from `set_value`.
    static CommandReply wait(UpdateBridge& bridge, const std::function<void(UpdateBridge&, std::function<void(CommandReply)>)>& call) {
        auto answer = std::make_shared<std::promise<CommandReply>>();
        auto future = answer->get_future();
        call(bridge, [answer](CommandReply reply) { answer->set_value(std::move(reply)); });
        return future.get();
    }

    // Declaration order matters: `executable_` and `keys_` are initialised from `dir_.path()`, so
    // the folder has to exist before them, and it is destroyed after them.
    zarvi::testing::TempDir dir_;
    std::filesystem::path executable_ = dir_.path() / "zarvi-translator";
    MinisignKeys keys_;
    zarvi::testing::LoopbackServer server_;
    std::string package_;
    std::string signature_;
    std::shared_ptr<const update::Updater> updater_;
};

TEST_F(UpdateBridgeTest, InstallsTheUpdateTheCheckFoundWithProgressOnThePagesChannel) {
    auto shell = std::make_shared<fake::FakeShell>();
    UpdateBridge bridge(updater_, shell);

    // No check has run on this bridge yet, so there is no pending update and the install is turned
    // down.
    const CommandReply early = wait(bridge, [](UpdateBridge& b, auto reply) { b.download_and_install({}, reply); });
    EXPECT_FALSE(early.ok);
    EXPECT_EQ(early.value, "没有可安装的更新，请先检查更新");

    const CommandReply found = wait(bridge, [](UpdateBridge& b, auto reply) { b.check(reply); });
    ASSERT_TRUE(found.ok) << found.value.dump();
    EXPECT_EQ(found.value, (nlohmann::ordered_json{{"version", "1.5.0"}, {"body", "新功能"}}));

    // The channel number sent here, 7, has to come back in each download event, which is how a
    // page tells its own download from another.
    const CommandReply installed = wait(bridge, [](UpdateBridge& b, auto reply) {
        b.download_and_install({{"channel", 7}}, reply);
    });
    ASSERT_TRUE(installed.ok) << installed.value.dump();
    EXPECT_EQ(read_file(executable_), package_);

    // The shell records broadcasts of all kinds, so only the download events are kept, in the
    // order they were sent.
    std::vector<nlohmann::json> events;
    for (const auto& broadcast : shell->broadcasts()) {
        if (broadcast.event == update_download_event) events.push_back(broadcast.payload);
    }
    ASSERT_GE(events.size(), 3U);
    EXPECT_EQ(events.front(), (nlohmann::json{{"channel", 7}, {"event", "started"}, {"contentLength", 300000}}));
    EXPECT_EQ(events.back(), (nlohmann::json{{"channel", 7}, {"event", "finished"}}));
    std::uint64_t sum = 0;
    // Skips the first event (started) and the last (finished). The number of progress events
    // depends on how the transfer is split, so the test fixes only their sum: 300000 bytes in
    // total.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["event"], "progress");
        EXPECT_EQ(events[i]["channel"], 7);
        sum += events[i]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, package_.size());

    // Installed once: the update is no longer pending.
    const CommandReply again = wait(bridge, [](UpdateBridge& b, auto reply) { b.download_and_install({}, reply); });
    EXPECT_FALSE(again.ok);
}

TEST_F(UpdateBridgeTest, AFailedCheckForgetsTheUpdateFoundBefore) {
    UpdateBridge bridge(updater_, nullptr);
    ASSERT_TRUE(wait(bridge, [](UpdateBridge& b, auto reply) { b.check(reply); }).ok);
    // Registering the same path again replaces the good manifest, so the second check of the same
    // bridge fails.
    server_.answer("/translator/update/linux/x86_64/1.4.1", [](const httplib::Request&, httplib::Response& r) { r.status = 500; });
    const CommandReply failed = wait(bridge, [](UpdateBridge& b, auto reply) { b.check(reply); });
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.value, "检查更新失败：更新服务器返回了 HTTP 500");
    // The first check did find 1.5.0, yet this install is refused with the same words as if no
    // check had ever run.
    const CommandReply refused = wait(bridge, [](UpdateBridge& b, auto reply) { b.download_and_install({}, reply); });
    EXPECT_EQ(refused.value, "没有可安装的更新，请先检查更新");
    EXPECT_EQ(read_file(executable_), "old");
}

// With the program's own limits: a package that stops coming after 100 KB ends the
// download after the 30 seconds of silence, and the updater takes the next check at once.
TEST_F(UpdateBridgeTest, AStalledDownloadEndsAfterItsSilenceAndTheNextCheckIsTaken) {
    using namespace std::chrono_literals;
    server_.answer("/package", [this](const httplib::Request&, httplib::Response& r) {
        r.set_content_provider(package_.size(), "application/octet-stream",
                               [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   // The response promises 300000 bytes. The first call sends
                                   // 102400 of them; the next call comes with a non-zero offset
                                   // and only waits, keeping the connection open without data for
                                   // longer than the 30 seconds allowed.
                                   if (offset == 0) return sink.write(package_.data(), 100 * 1024);
                                   server_.pause(60s);
                                   return false;
                               });
    });
    UpdateBridge bridge(updater_, nullptr);
    ASSERT_TRUE(wait(bridge, [](UpdateBridge& b, auto reply) { b.check(reply); }).ok);

    const auto began = std::chrono::steady_clock::now();
    const CommandReply stalled = wait(bridge, [](UpdateBridge& b, auto reply) { b.download_and_install({}, reply); });
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_FALSE(stalled.ok);
    EXPECT_EQ(stalled.value, "下载更新失败：更新服务器已有 30 秒没有发送数据，下载已中止");
    // The lower bound shows that the silence was waited out in full, the upper one that the end
    // came from the silence limit and not from the server giving up after its 60 seconds.
    EXPECT_GE(took, 30s);
    EXPECT_LT(took, 35s);
    EXPECT_EQ(read_file(executable_), "old");

    const CommandReply again = wait(bridge, [](UpdateBridge& b, auto reply) { b.check(reply); });
    ASSERT_TRUE(again.ok) << again.value.dump();
    EXPECT_EQ(again.value, (nlohmann::ordered_json{{"version", "1.5.0"}, {"body", "新功能"}}));
}

}  // namespace
}  // namespace zarvi::platform
