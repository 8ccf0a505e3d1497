/*
 * Tests that one process per application identifier becomes the instance and that later starts
 * hand it their arguments and working folder. The later starts are real processes: this executable
 * is run again in its second-start role, and its exit code tells how its own claim ended. The
 * first process must claim before a child starts; it may begin to listen later, and the waiting
 * children are then served.
 */
#include "platform/windows/named_single_instance.hpp"

#include <filesystem>
#include <future>
#include <mutex>

#include <gtest/gtest.h>

#include "child_roles.hpp"
#include "test_support.hpp"

namespace zarvi::platform::windows {
namespace {

using zarvi::windows_tests::run_self;
using zarvi::windows_tests::unique_name;

// Exit codes of the second-start child; they must agree with what that role returns.
constexpr int handed_over = 0;
constexpr int became_instance = 3;

TEST(NamedSingleInstance, ASecondProcessHandsItsArgumentsToTheFirst) {
    const std::string app_id = unique_name("instance");
    auto claim = claim_instance(app_id, {{"first"}, "C:\\"});
    ASSERT_TRUE(claim) << claim.error();
    ASSERT_FALSE(claim->handed_over());

    // The future gives the wait a limit, so a start that never arrives fails the test instead of
    // hanging it. A promise takes one value, which fits the single child started here.
    std::promise<InstanceStart> received;
    auto later = received.get_future();
    claim->server->listen([&received](InstanceStart start) { received.set_value(std::move(start)); });

    // Spaces, quotes and non-ASCII text have to survive both the child's command line and the
    // message between the processes.
    const auto child = run_self({"second-start", app_id, "--open", "two words", "译文 \"quoted\""});
    EXPECT_EQ(child.exit_code, handed_over);
    ASSERT_EQ(later.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const InstanceStart start = later.get();
    EXPECT_EQ(start.args, (std::vector<std::string>{"--open", "two words", "译文 \"quoted\""}));
    EXPECT_EQ(start.cwd, current_start().cwd);  // the child runs where we do
    EXPECT_FALSE(start.cwd.empty());
}

TEST(NamedSingleInstance, StartsBeforeListeningWaitAndEveryOneArrives) {
    const std::string app_id = unique_name("instance");
    auto claim = claim_instance(app_id, {});
    ASSERT_TRUE(claim) << claim.error();

    // Both later starts run while nothing listens yet; they are served once it does.
    auto one = std::async(std::launch::async, [&] { return run_self({"second-start", app_id, "one"}); });
    // Each child blocks its own async task, and the pause that follows gives both time to start
    // before anyone listens.
    auto two = std::async(std::launch::async, [&] { return run_self({"second-start", app_id, "two"}); });
    ::Sleep(500);
    std::mutex mutex;
    std::vector<std::string> seen;
    claim->server->listen([&](InstanceStart start) {
        std::lock_guard lock(mutex);
        seen.insert(seen.end(), start.args.begin(), start.args.end());
    });
    EXPECT_EQ(one.get().exit_code, handed_over);
    EXPECT_EQ(two.get().exit_code, handed_over);
    // The exit codes do not show that the handler has already run here, so the entries themselves
    // are awaited.
    ASSERT_TRUE(zarvi::windows_tests::eventually([&] {
        std::lock_guard lock(mutex);
        return seen.size() == 2;
    }));
    // The two children race, so their order of arrival is not fixed.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
}

TEST(NamedSingleInstance, AfterReleaseTheNextStartBecomesTheInstance) {
    const std::string app_id = unique_name("instance");
    // This child's claim ends with its process, which leaves the name free for the claim below.
    EXPECT_EQ(run_self({"second-start", app_id}).exit_code, became_instance);  // nobody ran

    auto claim = claim_instance(app_id, {});
    ASSERT_TRUE(claim) << claim.error();
    claim->server->listen([](InstanceStart) {});
    // The claim is still in scope for the next child, so it is this call that gives up the name.
    claim->server->release();
    EXPECT_EQ(run_self({"second-start", app_id}).exit_code, became_instance);
}

TEST(NamedSingleInstance, NamesCarryTheIdentifierAndTheUser) {
    const auto names = instance_names("com.halvek.zarvi-translator");
    ASSERT_TRUE(names) << names.error();
    EXPECT_EQ(names->mutex.rfind(L"Local\\com.halvek.zarvi-translator-S-1-", 0), 0u);
    EXPECT_EQ(names->pipe.rfind(L"\\\\.\\pipe\\com.halvek.zarvi-translator-S-1-", 0), 0u);
}

TEST(NamedSingleInstance, StartMessagesRoundTripAndStrangersAreRefused) {
    const InstanceStart start{{"a", "", "译文"}, "C:\\work"};
    EXPECT_EQ(decode_instance_start(encode_instance_start(start)), start);
    // Empty text, JSON that is no object, missing members and members of the wrong type must each
    // be refused.
    for (const char* bad : {"", "null", "{}", R"({"args":"a","cwd":""})", R"({"args":[1],"cwd":""})",
                            R"({"args":[],"cwd":3})"}) {
        EXPECT_FALSE(decode_instance_start(bad)) << bad;
    }
}

}  // namespace
}  // namespace zarvi::platform::windows
