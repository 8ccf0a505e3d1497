/*
 * Pins the rules of a registry with one slot for the current request. Beginning a request fills
 * the slot and cancels the token of the request before it; cancelling empties the slot and fires
 * the token; finishing empties the slot and leaves the token as it was. A call that names a stale
 * or unknown id changes nothing. The last two tests use threads to check the order of steps inside
 * a replacement and that simultaneous begins leave one winner.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "engine/requests/session_registry.hpp"

namespace zarvi {
namespace {

TEST(RequestIdTest, RandomVersion4Uuids) {
    // The 4 that opens the third group is the UUID version. The fourth group opens with 8, 9, a or
    // b because the variant's top two bits are 10.
    const std::regex form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const auto id = new_request_id();
        ASSERT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // A set drops duplicates, so a size of 1000 means no id came twice.
    EXPECT_EQ(seen.size(), 1000u);
}

TEST(SessionRegistryTest, BeginReplacesAndCancelsTheOlderRequest) {
    SessionRegistry registry;
    EXPECT_FALSE(registry.has_active_session());
    auto first = registry.begin_session();
    EXPECT_TRUE(registry.is_current_session(first.request_id));
    auto second = registry.begin_session();
    EXPECT_TRUE(first.token.is_cancelled());
    EXPECT_FALSE(second.token.is_cancelled());
    EXPECT_FALSE(registry.is_current_session(first.request_id));
    EXPECT_TRUE(registry.is_current_session(second.request_id));
    EXPECT_TRUE(registry.has_active_session());
}

TEST(SessionRegistryTest, CancelByIdOrAny) {
    SessionRegistry registry;
    EXPECT_EQ(registry.cancel_session(), std::nullopt);
    auto begun = registry.begin_session();
    EXPECT_EQ(registry.cancel_session("other"), std::nullopt);
    EXPECT_FALSE(begun.token.is_cancelled());
    std::string upper = begun.request_id;
    // toupper is undefined for negative values other than EOF, hence the cast to unsigned char
    // first.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(registry.cancel_session(upper), std::nullopt);  // ids match byte for byte
    // Without an argument the current request is cancelled whatever its id, and the returned id
    // tells the caller which one it was.
    EXPECT_EQ(registry.cancel_session(), begun.request_id);
    EXPECT_TRUE(begun.token.is_cancelled());
    EXPECT_FALSE(registry.has_active_session());

    auto next = registry.begin_session();
    EXPECT_EQ(registry.cancel_session(next.request_id), next.request_id);
    EXPECT_TRUE(next.token.is_cancelled());
}

TEST(SessionRegistryTest, FinishLeavesTheTokenAlone) {
    SessionRegistry registry;
    auto begun = registry.begin_session();
    EXPECT_FALSE(registry.finish_session("other"));
    EXPECT_TRUE(registry.finish_session(begun.request_id));
    EXPECT_FALSE(begun.token.is_cancelled());
    EXPECT_FALSE(registry.has_active_session());
    EXPECT_FALSE(registry.finish_session(begun.request_id));
    // The slot is already empty, so a late cancel with the right id finds nothing and the finished
    // request's token stays uncancelled.
    EXPECT_EQ(registry.cancel_session(begun.request_id), std::nullopt);
    EXPECT_FALSE(begun.token.is_cancelled());
}

TEST(SessionRegistryTest, AReplacedIdTouchesNothing) {
    SessionRegistry registry;
    auto old_one = registry.begin_session();
    auto new_one = registry.begin_session();
    EXPECT_EQ(registry.cancel_session(old_one.request_id), std::nullopt);
    EXPECT_FALSE(registry.finish_session(old_one.request_id));
    EXPECT_TRUE(registry.is_current_session(new_one.request_id));
    EXPECT_FALSE(new_one.token.is_cancelled());
}

TEST(SessionRegistryTest, CopiesShareTheSlotAndRegistriesAreIndependent) {
    SessionRegistry translation;
    SessionRegistry speech;
    // The copy is taken before any request begins, so finding the later id through it proves
    // shared state rather than a snapshot.
    const SessionRegistry copy = translation;
    auto text = translation.begin_session();
    auto audio = speech.begin_session();
    EXPECT_TRUE(copy.is_current_session(text.request_id));
    EXPECT_EQ(speech.cancel_session(), audio.request_id);
    EXPECT_FALSE(text.token.is_cancelled());
    EXPECT_TRUE(translation.has_active_session());
    EXPECT_FALSE(speech.has_active_session());
}

TEST(SessionRegistryTest, AWokenOldHolderAlwaysFindsItselfReplaced) {
    SessionRegistry registry;
    auto old_one = registry.begin_session();
    // Starts as true so that the test passes only if the watcher stores false. It is read after
    // join, which orders the two accesses, so a plain bool is enough.
    bool current_when_woken = true;
    std::thread watcher([&] {
        old_one.token.wait_for(std::chrono::seconds(5));
        current_when_woken = registry.is_current_session(old_one.request_id);
    });
    // The new id must be in the slot before the old token fires. In the other order the watcher
    // could wake and still find its own id current.
    registry.begin_session();
    watcher.join();
    EXPECT_FALSE(current_when_woken);
}

TEST(SessionRegistryTest, ConcurrentBeginsLeaveOneCurrentAndCancelTheRest) {
    SessionRegistry registry;
    // Sized before the threads start, so each writes its own element and the vector never
    // reallocates under them.
    std::vector<SessionRegistry::Begun> begun(16);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < begun.size(); ++i) threads.emplace_back([&, i] { begun[i] = registry.begin_session(); });
    for (auto& t : threads) t.join();
    int current = 0;
    for (const auto& b : begun) {
        if (registry.is_current_session(b.request_id)) {
            ++current;
            EXPECT_FALSE(b.token.is_cancelled());
        } else {
            EXPECT_TRUE(b.token.is_cancelled());
        }
    }
    EXPECT_EQ(current, 1);
}

}  // namespace
}  // namespace zarvi
