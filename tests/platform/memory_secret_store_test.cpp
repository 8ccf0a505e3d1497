/*
 * Exercises an in-memory secret store that keeps keys exactly as given, logs the calls made
 * through its get, set and delete interface, and can be told to fail or to answer reads falsely.
 * put and peek reach the stored keys directly and leave no entry in the log, so a test can prepare
 * and inspect state without disturbing the recorded order.
 */
#include <gtest/gtest.h>

#include "support/memory_secret_store.hpp"

namespace zarvi::testing {
namespace {

using Op = MemorySecretStore::Operation;

TEST(MemorySecretStore, KeepsKeysAndRecordsCallsInOrder) {
    MemorySecretStore store;
    EXPECT_EQ(store.get_secret("translation-provider:openai").value(), std::nullopt);
    ASSERT_TRUE(store.set_secret("translation-provider:openai", " sk-1 "));
    EXPECT_EQ(store.get_secret("translation-provider:openai").value(), " sk-1 ");
    ASSERT_TRUE(store.delete_secret("translation-provider:openai"));
    // Deleting an absent key succeeds and is still logged, hence two delete entries below.
    ASSERT_TRUE(store.delete_secret("translation-provider:openai"));
    EXPECT_EQ(store.peek("translation-provider:openai"), std::nullopt);
    EXPECT_EQ(store.calls(), (std::vector<std::string>{
                                 "get translation-provider:openai",
                                 "set translation-provider:openai",
                                 "get translation-provider:openai",
                                 "delete translation-provider:openai",
                                 "delete translation-provider:openai",
                             }));
}

TEST(MemorySecretStore, InjectedFailuresHaveNoEffect) {
    MemorySecretStore store;
    store.put("speech-provider:xiaomi", "old");
    // The final 1 limits the failure to one matching call. Without a count, as further down, it
    // lasts until clear_failures.
    store.fail(Op::set, "speech-provider:xiaomi", "denied", 1);
    EXPECT_EQ(store.set_secret("speech-provider:xiaomi", "new").error(), "denied");
    EXPECT_EQ(store.peek("speech-provider:xiaomi"), "old");
    ASSERT_TRUE(store.set_secret("speech-provider:xiaomi", "new"));  // only once

    store.fail(Op::remove, "speech-provider:xiaomi", "locked");
    EXPECT_EQ(store.delete_secret("speech-provider:xiaomi").error(), "locked");
    EXPECT_EQ(store.delete_secret("speech-provider:xiaomi").error(), "locked");  // every time
    EXPECT_TRUE(store.delete_secret("speech-provider:other"));                   // only that account
    EXPECT_EQ(store.peek("speech-provider:xiaomi"), "new");

    store.clear_failures();
    // Applies to the next two calls whatever their operation or account: here one get and one set.
    store.fail_next(2, "bus gone");
    EXPECT_EQ(store.get_secret("a").error(), "bus gone");
    EXPECT_EQ(store.set_secret("b", "x").error(), "bus gone");
    EXPECT_TRUE(store.set_secret("b", "x"));
    // Three sets, three deletes, one get and one set make 8; put and peek add nothing.
    EXPECT_EQ(store.calls().size(), 8u);  // failed calls are recorded too
}

TEST(MemorySecretStore, ReadOverridesStandForAStoreThatLosesKeys) {
    MemorySecretStore store;
    // Changes what get answers and nothing else: the set below still stores the key, as peek
    // shows.
    store.override_reads("translation-provider:a", std::nullopt);
    ASSERT_TRUE(store.set_secret("translation-provider:a", "sk"));
    EXPECT_EQ(store.get_secret("translation-provider:a").value(), std::nullopt);
    EXPECT_EQ(store.peek("translation-provider:a"), "sk");
}

}  // namespace
}  // namespace zarvi::testing
