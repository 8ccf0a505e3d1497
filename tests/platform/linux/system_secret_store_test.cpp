// Runs against a real GNOME Keyring in the private session that run_with_keyring.sh sets up.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "platform/linux/system_secret_store.hpp"

namespace zarvi {
namespace {

// Compares the whole value of ZARVI_TEST_SECRET_SESSION with kind. An unset variable gives false,
// so a plain run of the test binary skips these tests. The null check comes first because a
// string_view must not be built from a null pointer.
bool in_session(std::string_view kind) {
    const char* session = std::getenv("ZARVI_TEST_SECRET_SESSION");
    return session != nullptr && session == kind;
}

// Standard output of a shell command, and whether it exited with 0.
std::pair<std::string, bool> run(const std::string& command) {
    // A stream from popen has to be closed with pclose, so that is the deleter. It covers the
    // early exits, such as an append that throws.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return {"", false};
    std::string out;
    std::array<char, 256> buffer{};
    while (const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe.get())) out.append(buffer.data(), n);
    // release() takes the stream away from the pointer, so pclose runs once. Its result is a wait
    // status: 0 for exit code 0, but 256 for exit code 1, and nonzero for a signal too.
    return {out, ::pclose(pipe.release()) == 0};
}

// Object paths of every item with these attributes, in any collection, and the path of the
// collection the default alias names.
struct ItemsFound {
    std::vector<std::string> items;
    std::string default_collection;
};

// Asks libsecret directly instead of the store under test, to see what other programs would see.
// Errors are dropped: an unreachable service or a failed search leaves the fields empty, so
// callers must check for that.
ItemsFound find_items(const char* account) {
    ItemsFound found;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (service == nullptr) {
        g_clear_error(&error);
        return found;
    }
    // Created without free functions, so the table merely borrows its keys and values. The
    // literals and account must outlive it; the casts are there because the table takes non-const
    // pointers.
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("com.halvek.zarvi-translator"));
    g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account));
    // SECRET_SEARCH_ALL asks for every match. Without it at most one item comes back and a
    // duplicate would go unnoticed.
    GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
    // GLib wants the error pointer to be null on entry, and the alias lookup below reuses this
    // variable.
    g_clear_error(&error);
    for (GList* l = items; l != nullptr; l = l->next) {
        // The path belongs to the proxy, so it is copied into a string before the items are
        // released.
        found.items.emplace_back(g_dbus_proxy_get_object_path(G_DBUS_PROXY(l->data)));
    }
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attributes);

    // The result can be null without an error, when the alias names no collection.
    // default_collection then stays empty.
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_clear_error(&error);
    if (collection != nullptr) {
        found.default_collection = g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection));
        g_object_unref(collection);
    }
    g_object_unref(service);
    return found;
}

// Opens the store before each test. Keys live in the session's keyring and not in the fixture, so
// they outlast a test unless it deletes them; each test therefore uses accounts of its own.
class KeyringStore : public ::testing::Test {
protected:
    void SetUp() override {
        // Never run against the keyring of the person at the desk.
        if (!in_session("keyring")) GTEST_SKIP() << "runs only inside tests/platform/linux/run_with_keyring.sh";
        auto opened = open_secret_store();
        // A fatal failure or a skip in SetUp keeps the test body from running, so the bodies can
        // use store_ without checking it.
        ASSERT_TRUE(opened) << opened.error();
        store_ = *opened;
    }

    SecretStoreHandle store_;
};

TEST_F(KeyringStore, KeyIsWrittenReadBackAndDeleted) {
    const std::string account = "translation-provider:roundtrip";
    // Two layers are checked: value() demands that the read itself worked, and the optional inside
    // tells whether a key exists.
    EXPECT_EQ(store_->get_secret(account).value(), std::nullopt);  // never written: absent, no error

    const std::string key = "  sk-测试\tkey ";  // blanks kept as given
    ASSERT_TRUE(store_->set_secret(account, key));
    EXPECT_EQ(store_->get_secret(account).value(), key);

    ASSERT_TRUE(store_->set_secret(account, "sk-replaced"));
    EXPECT_EQ(store_->get_secret(account).value(), "sk-replaced");

    ASSERT_TRUE(store_->delete_secret(account));
    EXPECT_EQ(store_->get_secret(account).value(), std::nullopt);
    EXPECT_TRUE(store_->delete_secret(account));  // nothing left to delete: still fine
}

TEST_F(KeyringStore, StoresBytesExactly) {
    // The explicit length 3 keeps the NUL and the b; without it the string would end at "a". All
    // three keys go to one account, so each write also replaces a key of another size.
    for (const std::string& key : {std::string(), std::string("a\0b", 3), std::string(4096, 'k')}) {
        // A failure is labelled with the size, 0, 3 or 4096, which tells the keys apart without
        // printing them.
        SCOPED_TRACE(key.size());
        ASSERT_TRUE(store_->set_secret("speech-provider:bytes", key));
        const auto read = store_->get_secret("speech-provider:bytes").value();
        ASSERT_TRUE(read.has_value());  // an empty key is a key, not "absent"
        EXPECT_EQ(*read, key);
    }
    EXPECT_TRUE(store_->delete_secret("speech-provider:bytes"));
}

TEST_F(KeyringStore, OtherToolsFindTheKeyInTheDefaultCollection) {
    ASSERT_TRUE(store_->set_secret("translation-provider:openai", "sk-openai-123"));
    ASSERT_TRUE(store_->set_secret("translation-provider:openai", "sk-openai-456"));

    // Reads the key from another process by its two attributes, which proves that the attribute
    // names and values are the agreed ones.
    const auto [secret, looked_up] =
        run("secret-tool lookup service com.halvek.zarvi-translator account translation-provider:openai");
    EXPECT_TRUE(looked_up);
    EXPECT_EQ(secret, "sk-openai-456");

    // One item (the second write replaced the first), in the collection the default alias names.
    const auto found = find_items("translation-provider:openai");
    ASSERT_FALSE(found.default_collection.empty());
    ASSERT_EQ(found.items.size(), 1u);
    // The added slash ends the collection's path at a whole segment. Without it an item in
    // ".../login2" would pass for one in ".../login".
    EXPECT_TRUE(found.items[0].starts_with(found.default_collection + "/")) << found.items[0];

    ASSERT_TRUE(store_->delete_secret("translation-provider:openai"));
    // With no matching item secret-tool exits with a nonzero code, which run() reports as false.
    EXPECT_FALSE(run("secret-tool lookup service com.halvek.zarvi-translator account translation-provider:openai")
                     .second);
}

TEST_F(KeyringStore, TranslationAndSpeechKeysOfOneIdAreSeparate) {
    ASSERT_TRUE(store_->set_secret("translation-provider:xiaomi", "sk-translate"));
    ASSERT_TRUE(store_->set_secret("speech-provider:xiaomi", "sk-speech"));
    EXPECT_EQ(store_->get_secret("translation-provider:xiaomi").value(), "sk-translate");
    EXPECT_EQ(store_->get_secret("speech-provider:xiaomi").value(), "sk-speech");

    // Deleting by one prefix must leave the key of the same id under the other prefix alone.
    ASSERT_TRUE(store_->delete_secret("speech-provider:xiaomi"));
    EXPECT_EQ(store_->get_secret("speech-provider:xiaomi").value(), std::nullopt);
    EXPECT_EQ(store_->get_secret("translation-provider:xiaomi").value(), "sk-translate");
    ASSERT_TRUE(store_->delete_secret("translation-provider:xiaomi"));
}

TEST_F(KeyringStore, AccountsThatCannotAddressAnItemAreRefused) {
    // The length 24 is 21 characters of "translation-provider:" plus a, NUL and b. D-Bus strings
    // can carry neither an embedded NUL nor the byte 0xff, which is not valid UTF-8.
    for (const std::string& account : {std::string("translation-provider:a\0b", 24), std::string("speech-provider:\xff")}) {
        EXPECT_FALSE(store_->set_secret(account, "sk"));
        EXPECT_FALSE(store_->get_secret(account));
        EXPECT_FALSE(store_->delete_secret(account));
    }
    // The NUL must not have cut the account down to an existing one.
    EXPECT_EQ(store_->get_secret("translation-provider:a").value(), std::nullopt);
}

TEST_F(KeyringStore, CallsFromSeveralThreadsAtOnce) {
    constexpr int threads = 4;
    constexpr int rounds = 15;
    // One slot per worker, sized before any thread starts, so the workers write without a lock and
    // nothing reallocates.
    std::vector<std::string> failures(threads);
    {
        // jthread joins in its destructor, so the end of this block waits for all workers before
        // the slots are read below.
        std::vector<std::jthread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                const std::string account = "translation-provider:thread-" + std::to_string(t);
                // Stops at the first failure, so the slot keeps the message that explains it.
                for (int r = 0; r < rounds && failures[t].empty(); ++r) {
                    const std::string key = "sk-" + std::to_string(t) + "-" + std::to_string(r);
                    if (auto set = store_->set_secret(account, key); !set) failures[t] = set.error();
                    else if (auto got = store_->get_secret(account); !got || *got != key) failures[t] = "read back";
                }
                // Deletes even after a failure, to leave no key behind, but does not overwrite an
                // earlier message.
                if (auto gone = store_->delete_secret(account); !gone && failures[t].empty()) failures[t] = gone.error();
            });
        }
    }
    for (int t = 0; t < threads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// The outcome of the first opening stays for the life of the process, even after the bus
// would be reachable. Needs a process of its own, where nothing has opened the store yet.
TEST(KeyringStoreDeathTest, FirstOutcomeIsRemembered) {
    if (!in_session("keyring")) GTEST_SKIP() << "runs only inside tests/platform/linux/run_with_keyring.sh";
    // The threadsafe style starts the test binary anew for the child. A plain fork would inherit
    // whatever outcome this process already remembers.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child opens the store with a dead bus address, restores the real one, probes the service
    // and opens again. It exits with 0 only if the probe succeeds while both openings fail with
    // the same error. The old address is copied first, because setenv may invalidate the pointer
    // from getenv.
    EXPECT_EXIT(
        {
            const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
            ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zarvi-no-bus", 1);
            const auto first = open_secret_store();
            ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
            const auto probe = probe_secret_service(secret_service_answer_timeout);
            const auto second = open_secret_store();
            std::fprintf(stderr, "first=%s probe=%s second=%s\n", first ? "ok" : first.error().c_str(),
                         probe ? "ok" : probe.error().c_str(), second ? "ok" : second.error().c_str());
            std::fflush(stderr);
            std::_Exit(!first && probe && !second && second.error() == first.error() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "first=系统安全存储不可用: .*probe=ok second=系统安全存储不可用: ");
}

}  // namespace
}  // namespace zarvi
