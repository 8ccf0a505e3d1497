/*
 * Runs saves and removals of translation and speech provider profiles against a test database and
 * an in-memory secret store. A save passes through field checks, the service's write lock, a read
 * of the current key, the key change and then the row write; the tests follow it by the store's
 * call log, the table contents and the returned error. The fixture shares its store with the
 * service, so a test can plant failures there and read back what was called. Two tests put a
 * hooked wrapper in the service to look at or block a save halfway. Triggers that abort row writes
 * show whether the old key is put back.
 */
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/secrets/secret_accounts.hpp"
#include "engine/settings/provider_profile_saving.hpp"
#include "storage/repositories/provider_configs.hpp"
#include "support/memory_secret_store.hpp"
#include "support/table_dump.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

using testing::dump;
using testing::MemorySecretStore;
using Op = MemorySecretStore::Operation;
using namespace std::chrono_literals;

// Spelled out in full, so a change in how accounts are built from ids fails the tests that use it.
constexpr std::string_view openai_account = "translation-provider:openai";

// Passes every call to the memory store, running a hook first (to look at the database
// while the key changes, or to hold a call up).
class HookedStore final : public SecretStore {
public:
    explicit HookedStore(std::shared_ptr<MemorySecretStore> inner) : inner_(std::move(inner)) {}
    std::expected<std::optional<std::string>, std::string> get_secret(std::string_view account) override {
        // The hook runs before the inner call, so a hook that blocks keeps the read out of the
        // call log until it returns.
        if (on_get) on_get(account);
        return inner_->get_secret(account);
    }
    std::expected<void, std::string> set_secret(std::string_view account, std::string_view secret) override {
        if (on_change) on_change(account);
        return inner_->set_secret(account, secret);
    }
    std::expected<void, std::string> delete_secret(std::string_view account) override {
        // Deletes share the hook with sets: either one counts as a change of the key, and the hook
        // cannot tell which it was.
        if (on_change) on_change(account);
        return inner_->delete_secret(account);
    }
    std::function<void(std::string_view)> on_get;
    std::function<void(std::string_view)> on_change;

private:
    // Shared with the fixture, whose call log and planted failures therefore still apply to calls
    // made through the wrapper.
    std::shared_ptr<MemorySecretStore> inner_;
};

// The defaults pass the field checks and leave the key alone, so a test spells out only what it
// varies.
ProviderUpdate update(std::string id, bool active, SecretChange change = SecretChange::unchanged(),
                      std::optional<std::string> base_url = std::nullopt, std::string model = "model-1") {
    return ProviderUpdate{std::move(id), active, std::move(model), std::move(base_url), std::move(change)};
}

SpeechProviderUpdate speech_update(std::string id, bool active, SecretChange change = SecretChange::unchanged(),
                                   std::optional<std::string> base_url = std::nullopt, std::string voice = "v",
                                   std::string audio_format = "wav") {
    return SpeechProviderUpdate{std::move(id), active, "tts", std::move(base_url), std::move(voice),
                                std::move(audio_format), std::move(change)};
}

// The last argument is the retryable flag: a refused configuration is not worth repeating
// unchanged, unlike the database failures further down, which set it.
CommandError invalid(std::string message) {
    return new_command_error("INVALID_PROVIDER_CONFIG", "errors.invalidProviderConfig", std::move(message), false);
}

class ProfileSavingTest : public ::testing::Test {
protected:
    ProfileSavingTest()
        : store(std::make_shared<MemorySecretStore>()),
          service(new_settings_service(database.pool(), store, SharedFlag(true), SharedFlag(true))) {}

    [[nodiscard]] const db::DatabasePool& pool() const { return database.pool(); }
    // ASSERT_TRUE leaves only this helper, so the calling test carries on after a failed
    // statement.
    void run(std::string_view sql) { ASSERT_TRUE(pool().execute(sql)) << sql; }

    // "id|enabled|model|base_url" of every row, in id order.
    std::vector<std::string> rows() {
        // The api_key column is dumped as well, so a before-and-after comparison also notices a
        // key that ends up in the table.
        return dump(pool(),
                    "SELECT provider_name AS c0, enabled AS c1, model AS c2, base_url AS c3, api_key AS c4 "
                    "FROM provider_configs ORDER BY provider_name");
    }
    // A NULL column shows as the text NULL and an empty one as nothing, as in
    // "aaa|0|tts|NULL|alloy|", where the format is empty.
    std::vector<std::string> speech_rows() {
        return dump(pool(),
                    "SELECT provider_name AS c0, enabled AS c1, model AS c2, base_url AS c3, voice AS c4, "
                    "audio_format AS c5 FROM speech_provider_configs ORDER BY provider_name");
    }
    // Makes row writes on the table fail with the text "row write refused" while reads still work.
    // SQLite fires these triggers per affected row, so a statement that matches no row still
    // succeeds. The names follow the pattern refuse_DELETE_provider_configs, which a test needs to
    // drop a single one.
    void refuse_row_writes(std::string_view table) {
        for (const char* event : {"INSERT", "UPDATE", "DELETE"}) {
            run("CREATE TRIGGER refuse_" + std::string(event) + "_" + std::string(table) + " BEFORE " + event +
                " ON " + std::string(table) + " BEGIN SELECT RAISE(ABORT, 'row write refused'); END");
        }
    }

    // Members are built in this order, and the service's constructor call uses the pool and the
    // store, so both have to stand above it.
    testing::TestDatabase database;
    std::shared_ptr<MemorySecretStore> store;
    std::shared_ptr<SettingsService> service;
};

// Holds the write lock on a thread of its own until the object goes away.
class LockHolder {
public:
    // The constructor returns only after the thread owns the lock, so a save started afterwards
    // has to queue behind it.
    explicit LockHolder(runtime::FifoMutex& lock) : thread_([this, &lock] {
        std::unique_lock held(lock);
        std::unique_lock state(mutex_);
        taken_ = true;
        changed_.notify_all();
        // Waiting gives up mutex_, which lets the constructor see taken_, but keeps the write lock
        // held until release_ is set.
        changed_.wait(state, [this] { return release_; });
    }) {
        std::unique_lock state(mutex_);
        changed_.wait(state, [this] { return taken_; });
    }
    // Joins the thread, so the write lock has been given up by the time the destructor returns.
    ~LockHolder() {
        {
            // Changed under the mutex so that the waiting thread cannot miss the wake-up between
            // testing release_ and going to sleep.
            std::lock_guard state(mutex_);
            release_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool taken_ = false;
    bool release_ = false;
    // Declared last because the thread starts during construction and at once uses the mutex, the
    // condition and the flags above.
    std::thread thread_;
};

TEST_F(ProfileSavingTest, SavesAreServedInTheOrderTheyArrived) {
    const std::vector<std::string> ids{"openai", "deepseek", "moonshot", "zhipu", "minimax", "xiaomi"};
    // Lives outside the holder's scope: joining the savers while the lock is still held would wait
    // forever.
    std::vector<std::thread> savers;
    {
        LockHolder holder(service->write_lock);
        // Each save starts only once the one before it waits for the lock, so the arrival
        // order is known; a plain mutex would hand the lock out in any order.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            savers.emplace_back([this, id = ids[i]] {
                EXPECT_TRUE(save_provider_profile(*service, update(id, false, SecretChange::replace("k-" + id))));
            });
            // A save that does not wait for the lock never queues: fail, and let the rest go.
            const auto until = std::chrono::steady_clock::now() + 5s;
            // The count includes the current owner. For the first save (i = 0) the loop waits for
            // 2, the holder plus that save; for the last (i = 5) it waits for 7.
            while (service->write_lock.queued() < i + 2 && std::chrono::steady_clock::now() < until) {
                std::this_thread::yield();
            }
            if (service->write_lock.queued() < i + 2) {
                // A non-fatal failure, since returning here would destroy threads that are not
                // joined and end the whole test program.
                ADD_FAILURE() << "save " << i << " (" << ids[i] << ") is not waiting for the lock";
                break;
            }
        }
        // Cleared while the lock is still held, before a queued save can reach the store, so the
        // log below starts with the first one served.
        store->clear_calls();
    }
    for (auto& saver : savers) saver.join();
    std::vector<std::string> reads;
    for (const auto& call : store->calls()) {
        // A save reads its key once, after it gets the lock, so the reads alone give the order of
        // service.
        if (call.starts_with("get ")) reads.push_back(call);
    }
    std::vector<std::string> expected;
    for (const auto& id : ids) expected.push_back("get " + translation_secret_account(id));
    EXPECT_EQ(reads, expected);
}

TEST_F(ProfileSavingTest, FieldRefusalsComeBeforeTheLockAndTouchNothing) {
    const auto before = rows();
    const auto speech_before = speech_rows();
    // While another save holds the lock, these still answer at once.
    LockHolder holder(service->write_lock);
    // The holder keeps the lock until the test ends, so a refusal that waited for it would hang
    // the test instead of failing it.
    struct Case {
        ProviderUpdate update;
        CommandError error;
    };
    const std::vector<Case> cases{
        {update(" \t", true), invalid("服务商名称和模型不能为空")},
        {update("openai", true, SecretChange::replace("k"), std::nullopt, "\u3000"), invalid("服务商名称和模型不能为空")},
        {update("openai", false, SecretChange::clear(), "not a url"), invalid("API 地址格式无效")},
        {update("openai", false, SecretChange::clear(), " http://example.com/v1 "), invalid("远程 API 地址必须使用 HTTPS")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error.message);
        EXPECT_EQ(save_provider_profile(*service, c.update).error(), c.error);
    }
    EXPECT_EQ(save_speech_provider_profile(*service, speech_update("xiaomi", false, SecretChange::clear(),
                                                                   std::nullopt, "  "))
                  .error(),
              invalid("语音服务商名称、模型和音色不能为空"));
    EXPECT_EQ(save_speech_provider_profile(*service, speech_update("xiaomi", false, SecretChange::clear(),
                                                                   "http://tts.example"))
                  .error(),
              invalid("远程 API 地址必须使用 HTTPS"));
    // Decided from the trimmed id without the lock: " zhipu " still counts as the preset, and a
    // blank id gets the same answer as an unknown one.
    EXPECT_EQ(remove_provider_profile(*service, " zhipu ").error(), invalid("预置服务商不能删除"));
    EXPECT_EQ(remove_provider_profile(*service, "  ").error(), invalid("服务商不存在"));
    EXPECT_TRUE(store->calls().empty());
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(speech_rows(), speech_before);
}

TEST_F(ProfileSavingTest, AnActiveProfileNeedsAKeyUnlessOptionalOrLocal) {
    struct Case {
        const char* name;
        ProviderUpdate update;
        std::optional<std::string> stored_key;
        bool accepted;
    };
    // What counts is the key as it would stand after the save. With "sk-old" stored, a blank
    // replacement or a clear leaves none, so activation is refused, while " sk-new " is enough
    // even though nothing was stored. A stored key of blanks counts as missing. A local address
    // lifts the need for a key, even over plain http.
    const std::vector<Case> cases{
        {"remote preset, no key", update("openai", true), std::nullopt, false},
        {"remote preset, blank key stored", update("openai", true), "  ", false},
        {"remote preset, key stored", update("openai", true), "sk", true},
        {"blank replacement", update("openai", true, SecretChange::replace("   ")), "sk-old", false},
        {"clear", update("openai", true, SecretChange::clear()), "sk-old", false},
        {"new key", update("openai", true, SecretChange::replace(" sk-new ")), std::nullopt, true},
        {"local http address", update("openai", true, SecretChange::unchanged(), "http://localhost:8080/v1"),
         std::nullopt, true},
        {"local by ip", update("custom", true, SecretChange::unchanged(), "http://127.0.0.1:9/v1"), std::nullopt,
         true},
        {"ollama needs no key", update("ollama", true), std::nullopt, true},
        {"preset match is exact", update("Ollama", true), std::nullopt, false},
        {"custom remote", update("custom", true, SecretChange::unchanged(), "https://llm.example/v1"), std::nullopt,
         false},
        {"inactive", update("openai", false), std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string account = translation_secret_account(c.update.id);
        if (c.stored_key) {
            store->put(account, *c.stored_key);
        } else {
            // Earlier cases leave keys behind, so a case without one has to remove it; deleting a
            // key that does not exist succeeds as well.
            ASSERT_TRUE(store->delete_secret(account));
        }
        // Drops the delete made during setup, so the log holds only what the save itself does.
        store->clear_calls();
        // Taken anew for each case, because rows written by accepted cases stay in the table for
        // the later ones.
        const auto before = rows();
        const auto saved = save_provider_profile(*service, c.update);
        if (c.accepted) {
            // The streamed message is evaluated only when the check fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(saved) << saved.error().message;
        } else {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), invalid("启用远程服务商前必须配置 API Key"));
            // Only the key read happened.
            EXPECT_EQ(store->calls(), std::vector<std::string>{"get " + account});
            EXPECT_EQ(rows(), before);
        }
    }
}

TEST_F(ProfileSavingTest, SavingWritesTheNormalizedRowAndTheTrimmedKey) {
    // Blanks surround every text field here, and the key ends in a newline too. The id is trimmed
    // before the account is built, otherwise the key would land under another name than the row.
    auto saved = save_provider_profile(
        *service, update(" openai ", true, SecretChange::replace("  sk-live \n"), "  https://proxy.example/v1  ", " gpt-4o "));
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, "openai");
    EXPECT_EQ(store->peek(openai_account), "sk-live");
    // The old key is read even though it is about to be replaced: it is what a failed row write
    // has to put back.
    EXPECT_EQ(store->calls(), (std::vector<std::string>{"get translation-provider:openai",
                                                        "set translation-provider:openai"}));
    // The one enabled row; zhipu, enabled before, is switched off.
    EXPECT_EQ(dump(pool(), "SELECT provider_name AS c0, model AS c1, base_url AS c2 FROM provider_configs "
                           "WHERE enabled = 1"),
              std::vector<std::string>{"openai|gpt-4o|https://proxy.example/v1"});

    // Blank replacement deletes; an absent base URL is stored as NULL; inactive touches no other row.
    store->clear_calls();
    // A replacement of only blanks ends as a delete, not as a stored blank key, and a blank
    // address ends as no address.
    ASSERT_TRUE(save_provider_profile(*service, update("openai", false, SecretChange::replace(" "), "   ")));
    EXPECT_EQ(store->peek(openai_account), std::nullopt);
    EXPECT_EQ(store->calls(), (std::vector<std::string>{"get translation-provider:openai",
                                                        "delete translation-provider:openai"}));
    // Zero and not one: the profile just switched off was the only enabled one, and zhipu is not
    // switched on again in its place.
    EXPECT_EQ(dump(pool(), "SELECT COUNT(*) AS c0 FROM provider_configs WHERE enabled = 1"),
              std::vector<std::string>{"0"});
    EXPECT_EQ(dump(pool(), "SELECT base_url IS NULL AS c0 FROM provider_configs WHERE provider_name = 'openai'"),
              std::vector<std::string>{"1"});

    // An unchanged key is not touched at all; a new id becomes a new row.
    store->clear_calls();
    // Ids are case-sensitive, so "Zhipu" is not the preset "zhipu" and gets an account and a row
    // of its own.
    ASSERT_TRUE(save_provider_profile(*service, update("Zhipu", false)));
    EXPECT_EQ(store->calls(), std::vector<std::string>{"get translation-provider:Zhipu"});
    EXPECT_EQ(dump(pool(), "SELECT enabled AS c0, model AS c1, api_key AS c2 FROM provider_configs "
                           "WHERE provider_name = 'Zhipu'"),
              std::vector<std::string>{"0|model-1|"});
}

TEST_F(ProfileSavingTest, TheKeyChangesBeforeTheRow) {
    auto hooked = std::make_shared<HookedStore>(store);
    std::vector<std::string> seen;
    // Runs on the saving thread in the middle of the save. It reads through the pool directly, so
    // it does not ask for the write lock that the save holds.
    hooked->on_change = [&](std::string_view account) {
        const auto row = load_provider_config(pool(), "openai").value();
        seen.push_back(std::string(account) + " while the row holds " + row->model);
    };
    // The save takes the store from the service when it runs, so replacing it here is enough to
    // route the calls through the hook.
    service->secret_store = hooked;
    ASSERT_TRUE(save_provider_profile(*service, update("openai", false, SecretChange::replace("sk"), std::nullopt,
                                                       "gpt-4o")));
    // With the row written first, the hook would have seen gpt-4o. The single entry also shows
    // that a successful save changes the key once.
    EXPECT_EQ(seen, std::vector<std::string>{"translation-provider:openai while the row holds gpt-4.1-mini"});
    EXPECT_EQ(load_provider_config(pool(), "openai").value()->model, "gpt-4o");
}

TEST_F(ProfileSavingTest, AFailedRowWritePutsThePreviousKeyBack) {
    refuse_row_writes("provider_configs");
    const auto before = rows();
    // Emptied first, so that the check at the end covers only lines logged during this test.
    clear_log_buffer(logger());

    // Over an existing key: the old key is back.
    store->put(openai_account, " sk-old ");
    store->clear_calls();
    auto saved = save_provider_profile(*service, update("openai", false, SecretChange::replace("sk-new")));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, "DB_OPERATION_FAILED");
    EXPECT_EQ(saved.error().message_key, "errors.database");
    EXPECT_TRUE(saved.error().retryable);
    EXPECT_NE(saved.error().message.find("row write refused"), std::string::npos) << saved.error().message;
    // The blanks are still there: the restore writes the old value exactly as it was read, without
    // the trimming that new keys get.
    EXPECT_EQ(store->peek(openai_account), " sk-old ");
    // The first set stores the new key, the second puts the old one back after the row write was
    // refused.
    EXPECT_EQ(store->calls(), (std::vector<std::string>{"get translation-provider:openai",
                                                        "set translation-provider:openai",
                                                        "set translation-provider:openai"}));

    // Without a key before: the new key is deleted again.
    ASSERT_TRUE(store->delete_secret(openai_account));
    store->clear_calls();
    saved = save_provider_profile(*service, update("openai", false, SecretChange::replace("sk-new")));
    EXPECT_EQ(saved.error().code, "DB_OPERATION_FAILED");
    EXPECT_EQ(store->peek(openai_account), std::nullopt);
    // With no earlier key, going back means deleting, not storing an empty value.
    EXPECT_EQ(store->calls().back(), "delete translation-provider:openai");

    // Nothing changed in the store, nothing to put back.
    store->clear_calls();
    saved = save_provider_profile(*service, update("openai", false));
    EXPECT_EQ(saved.error().code, "DB_OPERATION_FAILED");
    EXPECT_EQ(store->calls(), std::vector<std::string>{"get translation-provider:openai"});

    EXPECT_EQ(rows(), before);
    // A restore that succeeds is reported only through the returned database error; nothing is
    // logged.
    EXPECT_TRUE(testing::logged_lines().empty());
}

TEST_F(ProfileSavingTest, ARestoreThatFailsTooIsSecretRollbackFailed) {
    refuse_row_writes("provider_configs");
    std::string db_text;
    {
        // Triggers the same refusal directly to learn the database's own error text, which the
        // expected message below has to contain. Setting model to itself would leave the data as
        // it was even if the statement went through.
        auto probe = pool().execute("UPDATE provider_configs SET model = model WHERE provider_name = 'openai'");
        ASSERT_FALSE(probe);
        db_text = probe.error().message;
    }
    clear_log_buffer(logger());
    store->put(openai_account, "sk-old");
    // The save deletes the key; both attempts to write it back fail.
    store->fail(Op::set, openai_account, "keyring locked");

    const auto saved = save_provider_profile(*service, update("openai", false, SecretChange::clear()));
    ASSERT_FALSE(saved);
    // The message joins both causes: the database text, then the store's error with its code in
    // front. The code names the failed rollback, because the key and the row may no longer match.
    EXPECT_EQ(saved.error(),
              new_command_error("SECRET_ROLLBACK_FAILED", "errors.secretStore",
                                "数据库保存失败且密钥状态恢复失败: " + db_text + "; SECRET_STORE_FAILED: keyring locked",
                                true));
    // Only sets are made to fail, so the delete goes through. The first set is the restore that
    // decides the answer, the second a further attempt after it failed.
    EXPECT_EQ(store->calls(),
              (std::vector<std::string>{"get translation-provider:openai", "delete translation-provider:openai",
                                        "set translation-provider:openai", "set translation-provider:openai"}));
    // Two failed attempts leave one line: the first is told to the caller, and only the failure of
    // the last is logged.
    EXPECT_EQ(testing::logged_lines(),
              std::vector<std::string>{"ERROR 配置操作中断后恢复密钥失败 account=translation-provider:openai: "
                                       "SECRET_STORE_FAILED: keyring locked"});
    EXPECT_EQ(store->peek(openai_account), std::nullopt);

    // When only the first attempt fails, the answer stays the same, the second puts the key
    // back and nothing is logged.
    clear_log_buffer(logger());
    store->clear_failures();
    store->put(openai_account, "sk-old");
    // The count of 1 lets just the next set fail. The caller still gets SECRET_ROLLBACK_FAILED, so
    // that code alone does not prove that the key is gone.
    store->fail(Op::set, openai_account, "keyring busy", 1);
    EXPECT_EQ(save_provider_profile(*service, update("openai", false, SecretChange::clear())).error().code,
              "SECRET_ROLLBACK_FAILED");
    EXPECT_EQ(store->peek(openai_account), "sk-old");
    EXPECT_TRUE(testing::logged_lines().empty());
}

TEST_F(ProfileSavingTest, StoreFailuresCarryNoKey) {
    store->fail(Op::set, openai_account, "refused ' sk-new ' (sk-new)");
    auto saved = save_provider_profile(*service, update("openai", false, SecretChange::replace(" sk-new ")));
    ASSERT_FALSE(saved);
    // The untrimmed form has to be replaced first. Replacing "sk-new" first would turn ' sk-new '
    // into ' [REDACTED] ' and leave the blanks of the original visible.
    EXPECT_EQ(saved.error(), from_secret_store_error("refused '[REDACTED]' ([REDACTED])"));
    store->clear_failures();

    // The previous key, stored with blanks, is redacted in both forms when the restore fails.
    refuse_row_writes("provider_configs");
    clear_log_buffer(logger());
    store->put(openai_account, " sk-old ");
    // This time the text holds the key being put back, not one from the request, so the old key
    // has to be redacted in the answer and in the log.
    store->fail(Op::set, openai_account, "cannot write ' sk-old ' or sk-old");
    saved = save_provider_profile(*service, update("openai", false, SecretChange::clear()));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, "SECRET_ROLLBACK_FAILED");
    EXPECT_EQ(saved.error().message.find("sk-old"), std::string::npos) << saved.error().message;
    EXPECT_NE(saved.error().message.find("cannot write '[REDACTED]' or [REDACTED]"), std::string::npos);
    // Fatal, because the next line indexes the first entry.
    ASSERT_EQ(testing::logged_lines().size(), 1U);
    EXPECT_EQ(testing::logged_lines()[0].find("sk-old"), std::string::npos) << testing::logged_lines()[0];

    // A failed key read changes nothing.
    store->clear_failures();
    store->fail(Op::get, "translation-provider:deepseek", "no keyring");
    store->clear_calls();
    EXPECT_EQ(save_provider_profile(*service, update("deepseek", false, SecretChange::clear())).error(),
              from_secret_store_error("no keyring"));
    // The delete is not attempted: without the old value there would be nothing to restore if the
    // row write failed.
    EXPECT_EQ(store->calls(), std::vector<std::string>{"get translation-provider:deepseek"});
}

TEST_F(ProfileSavingTest, TwoSavesRunOneAfterTheOther) {
    auto hooked = std::make_shared<HookedStore>(store);
    std::mutex gate_mutex;
    std::condition_variable gate;
    bool first_inside = false;
    bool open = false;
    // Both saves go through this hook. Only the openai read is held at the gate, so the second
    // save would show itself in the call log if it were let in early.
    hooked->on_get = [&](std::string_view account) {
        if (account != openai_account) return;
        std::unique_lock lock(gate_mutex);
        first_inside = true;
        gate.notify_all();
        gate.wait(lock, [&] { return open; });
    };
    service->secret_store = hooked;

    std::thread first([&] { EXPECT_TRUE(save_provider_profile(*service, update("openai", false, SecretChange::replace("a")))); });
    {
        std::unique_lock lock(gate_mutex);
        // The second save starts only after the first is known to be inside its key read, and so
        // already owns the lock.
        gate.wait(lock, [&] { return first_inside; });
    }
    std::thread second(
        [&] { EXPECT_TRUE(save_provider_profile(*service, update("deepseek", false, SecretChange::replace("b")))); });
    // The second save either queues behind the first for the lock or, running ahead,
    // reads its key.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Ends on whichever comes first: the owner and one waiter counted (2), a read by a save that
    // ran ahead, or the deadline, so a broken lock fails the checks instead of hanging.
    while (service->write_lock.queued() < 2 && store->calls().empty() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Non-fatal on purpose of control flow: returning here would leave the first save blocked at
    // the gate and both threads unjoined.
    EXPECT_EQ(service->write_lock.queued(), 2U);
    // The first save is held up just before its key read reaches the store; the second
    // has not read anything either.
    EXPECT_TRUE(store->calls().empty());
    {
        std::lock_guard lock(gate_mutex);
        open = true;
    }
    gate.notify_all();
    first.join();
    second.join();
    // The pairs must not interleave: the lock covers the whole stretch from key read to key
    // change, not single store calls.
    EXPECT_EQ(store->calls(),
              (std::vector<std::string>{"get translation-provider:openai", "set translation-provider:openai",
                                        "get translation-provider:deepseek", "set translation-provider:deepseek"}));
}

TEST_F(ProfileSavingTest, SpeechProfiles) {
    // The speech preset needs a key like any other, unless the address is local.
    EXPECT_EQ(save_speech_provider_profile(*service, speech_update("xiaomi", true)).error(),
              invalid("启用远程语音服务商前必须配置 API Key"));
    // The same profile is accepted without a key once its address is local. Voice and format are
    // trimmed too, and " WAV " becomes "wav".
    auto saved = save_speech_provider_profile(
        *service, speech_update(" xiaomi ", true, SecretChange::unchanged(), " http://localhost:9000/v1 ", " mimo ",
                                " WAV "));
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(*saved, "xiaomi");
    EXPECT_EQ(speech_rows(), std::vector<std::string>{"xiaomi|1|tts|http://localhost:9000/v1|mimo|wav"});

    // A new speech profile switches the other off; its format is lower-cased in full Unicode.
    ASSERT_TRUE(save_speech_provider_profile(*service, speech_update("aaa", true, SecretChange::replace(" k "),
                                                                     std::nullopt, "alloy", "ÖGG-ΟΠΥΣ")));
    EXPECT_EQ(store->peek("speech-provider:aaa"), "k");
    // The last letter shows the difference: the capital sigma at the end of a word becomes "ς",
    // where lowering letter by letter would give "σ".
    EXPECT_EQ(speech_rows(), (std::vector<std::string>{"aaa|1|tts|NULL|alloy|ögg-οπυς",
                                                       "xiaomi|0|tts|http://localhost:9000/v1|mimo|wav"}));
    // An empty format is accepted and stored empty.
    ASSERT_TRUE(save_speech_provider_profile(*service, speech_update("aaa", false, SecretChange::unchanged(),
                                                                     std::nullopt, "alloy", "")));
    EXPECT_EQ(speech_rows().front(), "aaa|0|tts|NULL|alloy|");

    // A failed row write puts the speech key back.
    refuse_row_writes("speech_provider_configs");
    store->clear_calls();
    EXPECT_EQ(save_speech_provider_profile(*service, speech_update("aaa", false, SecretChange::replace("k2")))
                  .error()
                  .code,
              "DB_OPERATION_FAILED");
    EXPECT_EQ(store->peek("speech-provider:aaa"), "k");
    // The second set writes "k" back over "k2", by the same path as for translation keys.
    EXPECT_EQ(store->calls(), (std::vector<std::string>{"get speech-provider:aaa", "set speech-provider:aaa",
                                                        "set speech-provider:aaa"}));
}

TEST_F(ProfileSavingTest, RemovingProfiles) {
    run("INSERT INTO provider_configs (provider_name, model) VALUES ('mine', 'm'), ('keyless', 'k')");
    store->put("translation-provider:mine", "sk-mine");

    // An id without a row is refused before the store is asked, so a stray key under that name
    // would not be touched.
    EXPECT_EQ(remove_provider_profile(*service, "unknown").error(), invalid("服务商不存在"));
    EXPECT_TRUE(store->calls().empty());

    EXPECT_EQ(remove_provider_profile(*service, " keyless ").value(), "keyless");
    // The delete is sent even though the read found no key, so removal does not depend on one
    // being there.
    EXPECT_EQ(store->calls(), (std::vector<std::string>{"get translation-provider:keyless",
                                                        "delete translation-provider:keyless"}));

    // The row cannot go: the key comes back.
    refuse_row_writes("provider_configs");
    store->clear_calls();
    // Removal works like a save: the key goes first, then the row, and a refused row delete brings
    // the key back.
    const auto failed = remove_provider_profile(*service, "mine");
    EXPECT_EQ(failed.error().code, "DB_OPERATION_FAILED");
    EXPECT_EQ(store->peek("translation-provider:mine"), "sk-mine");
    EXPECT_EQ(store->calls(), (std::vector<std::string>{"get translation-provider:mine",
                                                        "delete translation-provider:mine",
                                                        "set translation-provider:mine"}));
    // ... and when it cannot come back either.
    clear_log_buffer(logger());
    store->fail(Op::set, "translation-provider:mine", "locked");
    EXPECT_EQ(remove_provider_profile(*service, "mine").error().code, "SECRET_ROLLBACK_FAILED");
    EXPECT_EQ(testing::logged_lines().size(), 1U);
    store->clear_failures();

    // Only the delete trigger goes; inserts and updates stay refused, so the removal below has to
    // work with a row delete alone.
    run("DROP TRIGGER refuse_DELETE_provider_configs");
    // The failed restore above left the row without its key, so the key is stored again to prove
    // that a removal takes both.
    store->put("translation-provider:mine", "sk-mine");
    EXPECT_EQ(remove_provider_profile(*service, "mine").value(), "mine");
    EXPECT_EQ(store->peek("translation-provider:mine"), std::nullopt);
    // The outer value says that the query worked, the empty inner one that no row was found.
    EXPECT_EQ(load_provider_config(pool(), "mine").value(), std::nullopt);
}

}  // namespace
}  // namespace zarvi
