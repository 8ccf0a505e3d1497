/*
 * Edits translation and speech provider profiles through their commands and checks the three
 * places an edit reaches: the key in the secret store, the row in the database and the broadcast
 * to the page. The key is changed before the row, so a failed row write has to put the old key
 * back, and the broadcast comes last and undoes nothing when it fails. The tests plant a failure
 * at each of these steps in turn and look at what is left. Keys are stored under an account made
 * of a prefix for the kind of profile and the trimmed id.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_commands_fixture.hpp"
#include "storage/repositories/provider_configs.hpp"

namespace zarvi::commands::testing {
namespace {

using nlohmann::json;

// The value is passed on as given; the command trims it, and one that is blank after trimming
// deletes the stored key.
json replace_key(const std::string& value) { return {{"action", "replace"}, {"value", value}}; }
// Leaves the stored key alone, so an enabled remote profile is refused with it when no key is
// stored yet.
const json unchanged_key = {{"action", "unchanged"}};
const json clear_key = {{"action", "clear"}};

// Without a base_url the member is left out, not sent as null. The save then stores no address,
// even if the row had one before.
std::string update_args(const std::string& id, bool active, const std::string& model,
                        std::optional<std::string> base_url, const json& secret_change) {
    json update = {{"id", id}, {"active", active}, {"model", model}, {"secret_change", secret_change}};
    if (base_url) update["base_url"] = *base_url;
    return json{{"update", update}}.dump();
}

// The model is fixed, so the refusals for blank names can be provoked through the id and the voice
// alone.
std::string speech_args(const std::string& id, bool active, const std::string& voice, const std::string& format,
                        std::optional<std::string> base_url, const json& secret_change) {
    json update = {{"id", id},       {"active", active},       {"model", "mimo-v2-tts"},
                   {"voice", voice}, {"audio_format", format}, {"secret_change", secret_change}};
    if (base_url) update["base_url"] = *base_url;
    return json{{"update", update}}.dump();
}

class ProviderEditingTest : public AppCommandsTest {
protected:
    // A missing row gives nullopt without a failure, so tests can assert absence. A failed query
    // gives nullopt too, but marks the test as failed, so the two are not confused.
    std::optional<ProviderConfigRow> row(const std::string& id) {
        auto found = load_provider_config(app.database.pool(), id);
        EXPECT_TRUE(found);
        return found ? *found : std::nullopt;
    }
    std::optional<SpeechProviderConfigRow> speech_row(const std::string& id) {
        auto found = load_speech_provider_config(app.database.pool(), id);
        EXPECT_TRUE(found);
        return found ? *found : std::nullopt;
    }
    // The table name is joined into the text because SQL cannot bind an identifier as a parameter.
    // Sorting by name makes the result comparable with a fixed list.
    std::vector<std::string> enabled(const char* table) {
        auto rows = app.database.pool().fetch_all(std::string("SELECT provider_name FROM ") + table +
                                                  " WHERE enabled = 1 ORDER BY provider_name");
        EXPECT_TRUE(rows);
        std::vector<std::string> names;
        for (const auto& r : *rows) names.push_back(r.text("provider_name").value());
        return names;
    }
    std::vector<json> payloads(const char* event) {
        std::vector<json> found;
        for (const auto& e : events_named(event)) found.push_back(e.payload);
        return found;
    }
    // Blocks all three kinds of write, so the refusal does not depend on which statement the
    // command uses. The trigger names hold the verb but not the table, and must be unique in the
    // database: drop all three before calling this again.
    void refuse_rows(const char* table) {
        for (const char* when : {"INSERT", "UPDATE", "DELETE"}) {
            sql(std::string("CREATE TRIGGER refuse_") + when + " BEFORE " + when + " ON " + table +
                " BEGIN SELECT RAISE(ABORT, 'rows refused'); END");
        }
    }
};

// --- translation profiles

TEST_F(ProviderEditingTest, UpdateSavesTheTrimmedProfileKeyAndAnnouncesTheTrimmedId) {
    // The id, model, address and key all carry outer whitespace, and the checks below find each of
    // them trimmed.
    auto saved = call("update_provider_profile",
                      update_args("  openai \t", true, " gpt-4o ", " https://gw.example.com/v1 ", replace_key(" sk-1 ")));
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    EXPECT_EQ(saved.value, nullptr);

    auto stored = row("openai");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->model, "gpt-4o");
    EXPECT_EQ(stored->base_url, "https://gw.example.com/v1");
    EXPECT_EQ(secrets.peek("translation-provider:openai"), "sk-1");
    // At most one translation profile is enabled, so enabling one has to switch off the other in
    // the same save.
    EXPECT_EQ(enabled("provider_configs"), (std::vector<std::string>{"openai"})) << "zhipu was switched off";

    auto events = events_named("provider-config-changed");
    // Two rows changed, yet a single event goes out, naming the profile that was saved.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.dump(), R"("openai")") << "a JSON string, not an object";

    // Saving the enabled profile inactive leaves none enabled; a blank replace deletes the key.
    ASSERT_TRUE(call("update_provider_profile", update_args("openai", false, "gpt-4o", std::nullopt, replace_key("  ")))
                    .ok);
    EXPECT_TRUE(enabled("provider_configs").empty());
    EXPECT_EQ(secrets.peek("translation-provider:openai"), std::nullopt);
    // This second save sent no address, which cleared the one stored by the first.
    EXPECT_EQ(row("openai")->base_url, std::nullopt);
}

TEST_F(ProviderEditingTest, UpdateOfAnUnknownIdCreatesIt) {
    // No key is stored for this id and none is sent, which is accepted because the profile is not
    // enabled.
    ASSERT_TRUE(call("update_provider_profile", update_args("mine", false, "m", std::nullopt, unchanged_key)).ok);
    EXPECT_TRUE(row("mine"));
    EXPECT_EQ(payloads("provider-config-changed"), (std::vector<json>{"mine"}));
}

TEST_F(ProviderEditingTest, KeylessActiveProfilesOnlyForOllamaOrLocalAddresses) {
    // Accepted for its id: without an address, another id would count as remote and need a key.
    EXPECT_TRUE(call("update_provider_profile", update_args("ollama", true, "llama3.2", std::nullopt, unchanged_key)).ok);
    EXPECT_TRUE(call("update_provider_profile",
                     update_args("lan", true, "m", "http://localhost:1234/v1", unchanged_key))
                    .ok);
    // The IPv6 loopback in brackets counts as local too, so plain HTTP and a missing key are
    // accepted. Clearing a key that was never stored is no error.
    EXPECT_TRUE(call("update_provider_profile", update_args("six", true, "m", "http://[::1]:99/v1", clear_key)).ok);
}

TEST_F(ProviderEditingTest, CreateRefusesPresetIdsExactlyAndReplacesCustomOnes) {
    // The id is trimmed before it is compared with the presets, so the spaces do not get it past
    // the check.
    auto refused = call("create_provider_profile", update_args(" zhipu ", true, "m", std::nullopt, replace_key("k")));
    expect_error(refused, "INVALID_PROVIDER_CONFIG", "errors.invalidProviderConfig", "不能覆盖预置服务商", false);
    EXPECT_TRUE(secrets.calls().empty()) << "refused before any key work";
    // The refused request asked to be enabled; the preset that was enabled before still is.
    EXPECT_EQ(enabled("provider_configs"), (std::vector<std::string>{"zhipu"}));

    // The comparison respects case, so Zhipu is a custom id. Creating it twice is allowed and the
    // second call overwrites the first, leaving m2.
    ASSERT_TRUE(call("create_provider_profile", update_args("Zhipu", false, "m1", std::nullopt, unchanged_key)).ok);
    ASSERT_TRUE(call("create_provider_profile",
                     update_args("Zhipu", false, "m2", "https://z.example.com", unchanged_key))
                    .ok);
    EXPECT_EQ(row("Zhipu")->model, "m2");
    EXPECT_EQ(payloads("provider-config-changed"), (std::vector<json>{"Zhipu", "Zhipu"}));
}

// Every refusal of the save, through both commands: nothing stored, nothing announced.
TEST_F(ProviderEditingTest, SaveRefusalsOfBothCommands) {
    struct Case {
        std::string args;
        const char* message;
    };
    // The address rules hold for disabled profiles as well, while the key is demanded only of
    // enabled ones. A replacement of three spaces counts as no key. A profile without an address
    // counts as remote unless its id is exempt, hence the last case.
    const std::vector<Case> cases{
        {update_args("  ", false, "m", std::nullopt, unchanged_key), "服务商名称和模型不能为空"},
        {update_args("mine", false, " ", std::nullopt, unchanged_key), "服务商名称和模型不能为空"},
        {update_args("mine", false, "m", "not a url", unchanged_key), "API 地址格式无效"},
        {update_args("mine", false, "m", "http://api.example.com/v1", unchanged_key), "远程 API 地址必须使用 HTTPS"},
        {update_args("mine", true, "m", "https://api.example.com/v1", replace_key("   ")),
         "启用远程服务商前必须配置 API Key"},
        {update_args("mine", true, "m", std::nullopt, unchanged_key), "启用远程服务商前必须配置 API Key"},
    };
    for (const char* command : {"update_provider_profile", "create_provider_profile"}) {
        for (const auto& c : cases) {
            expect_error(call(command, c.args), "INVALID_PROVIDER_CONFIG", "errors.invalidProviderConfig", c.message,
                         false);
        }
    }
    // The cases share one id, so a single lookup shows that none of them left a row behind.
    EXPECT_FALSE(row("mine"));
    EXPECT_TRUE(secrets.contents().empty());
    EXPECT_TRUE(events_named("provider-config-changed").empty());
}

TEST_F(ProviderEditingTest, StoreDatabaseAndRollbackFailuresOfBothCommands) {
    const std::string account = "translation-provider:mine";
    // Kept inactive so that the rule about missing keys cannot refuse the save before the planted
    // failures are reached.
    const std::string args = update_args("mine", false, "m", std::nullopt, replace_key("new-key"));
    for (const char* command : {"update_provider_profile", "create_provider_profile"}) {
        SCOPED_TRACE(command);
        // The preceding round ends with the key deleted, so each command needs the old one planted
        // again.
        secrets.put(account, "old-key");

        // The final 1 limits the failure to one call. The next save therefore gets past the read
        // of the old key and can fail at the write instead.
        secrets.fail(Store::Operation::get, account, "keyring locked", 1);
        expect_error(call(command, args), "SECRET_STORE_FAILED", "errors.secretStore", "keyring locked", true);
        secrets.fail(Store::Operation::set, account, "keyring full", 1);
        expect_error(call(command, args), "SECRET_STORE_FAILED", "errors.secretStore", "keyring full", true);
        EXPECT_EQ(secrets.peek(account), "old-key");

        // Both planted failures are used up, so the new key is written this time and the row is
        // what fails.
        refuse_rows("provider_configs");
        auto failed = call(command, args);
        expect_error(failed, "DB_OPERATION_FAILED", "errors.database", std::nullopt, true);
        EXPECT_NE(failed.value["message"].get<std::string>().find("rows refused"), std::string::npos);
        EXPECT_EQ(secrets.peek(account), "old-key") << "the previous key is put back";

        // The key is deleted, the row write fails, and putting the old key back fails too
        // (as does the second try when the save ends).
        secrets.fail(Store::Operation::set, account, "keyring gone");
        // Clearing is needed here, not replacing: set now fails until the failures are cleared, so
        // a replacement would stop at its first key write with the plain store error. Clearing
        // does not call set, which leaves the restore as the step that fails.
        auto both = call(command, update_args("mine", false, "m", std::nullopt, clear_key));
        expect_error(both, "SECRET_ROLLBACK_FAILED", "errors.secretStore", std::nullopt, true);
        const auto message = both.value["message"].get<std::string>();
        // rfind with position 0 looks at the start alone, so this tests for a prefix. The two
        // searches below check that both causes, database and store, are told.
        EXPECT_EQ(message.rfind("数据库保存失败且密钥状态恢复失败: ", 0), 0u) << message;
        EXPECT_NE(message.find("rows refused"), std::string::npos) << message;
        EXPECT_NE(message.find("keyring gone"), std::string::npos) << message;

        // Undoes both kinds of planted failure before the next command. Leftover triggers would
        // also make the next refuse_rows fail, since their names would be taken.
        secrets.clear_failures();
        for (const char* when : {"INSERT", "UPDATE", "DELETE"}) sql(std::string("DROP TRIGGER refuse_") + when);
    }
    // Ten failed saves, five for each command, and none of them reached the broadcast.
    EXPECT_TRUE(events_named("provider-config-changed").empty());

    // The lock was released on every path: a later save goes through.
    EXPECT_TRUE(call("update_provider_profile", args).ok);
}

TEST_F(ProviderEditingTest, AFailedBroadcastKeepsTheSavedProfile) {
    // No limit is given, and both commands are expected to meet the failure.
    shell->fail("emit provider-config-changed", "event loop gone");
    for (const char* command : {"update_provider_profile", "create_provider_profile"}) {
        // The update has already stored this id when create runs, which works because replacing a
        // custom profile is allowed.
        expect_error(call(command, update_args("mine", true, "m", std::nullopt, replace_key("k"))), "EVENT_EMIT_FAILED",
                     "errors.event", "event loop gone", true);
    }
    // The error reply does not undo the switch: mine is enabled and the preset is off.
    EXPECT_EQ(enabled("provider_configs"), (std::vector<std::string>{"mine"}));
    EXPECT_EQ(secrets.peek("translation-provider:mine"), "k");
}

// --- speech profiles

TEST_F(ProviderEditingTest, SpeechUpdateStoresTheCleanedRecordAndAnnouncesIt) {
    // The format is lowered as well as trimmed, so " WAV " is stored as wav; the voice is merely
    // trimmed.
    auto saved = call("update_speech_provider_profile",
                      speech_args(" xiaomi ", true, " mimo_default ", " WAV ", std::nullopt, replace_key("sk-s")));
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    auto stored = speech_row("xiaomi");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->voice, "mimo_default");
    EXPECT_EQ(stored->audio_format, "wav");
    EXPECT_EQ(stored->enabled, 1);
    EXPECT_EQ(secrets.peek("speech-provider:xiaomi"), "sk-s");
    EXPECT_EQ(payloads("speech-provider-config-changed"), (std::vector<json>{"xiaomi"}));

    // A new id, enabled, switches xiaomi off; an empty format is kept empty; local needs no key.
    ASSERT_TRUE(call("update_speech_provider_profile",
                     speech_args("box", true, "v", "", "http://localhost:9000/v1", unchanged_key))
                    .ok);
    // Enabling is exclusive among speech profiles as well, and the loopback address lets the new
    // one do without a key.
    EXPECT_EQ(enabled("speech_provider_configs"), (std::vector<std::string>{"box"}));
    EXPECT_EQ(speech_row("box")->audio_format, "");
    EXPECT_EQ(payloads("speech-provider-config-changed"), (std::vector<json>{"xiaomi", "box"}));
    // Speech profiles have an event of their own, so listeners for translation profiles hear
    // nothing.
    EXPECT_TRUE(events_named("provider-config-changed").empty());
}

TEST_F(ProviderEditingTest, SpeechRefusals) {
    struct Case {
        std::string args;
        const char* message;
    };
    // The same rules as for translation profiles, with the voice added to the texts that must not
    // be blank and with messages that speak of speech providers.
    for (const auto& c : std::vector<Case>{
             {speech_args("xiaomi", false, "  ", "wav", std::nullopt, unchanged_key), "语音服务商名称、模型和音色不能为空"},
             {speech_args(" ", false, "v", "wav", std::nullopt, unchanged_key), "语音服务商名称、模型和音色不能为空"},
             {speech_args("xiaomi", false, "v", "wav", "::nope", unchanged_key), "API 地址格式无效"},
             {speech_args("xiaomi", false, "v", "wav", "http://tts.example.com", unchanged_key),
              "远程 API 地址必须使用 HTTPS"},
             {speech_args("xiaomi", true, "v", "wav", std::nullopt, unchanged_key), "启用远程语音服务商前必须配置 API Key"},
         }) {
        expect_error(call("update_speech_provider_profile", c.args), "INVALID_PROVIDER_CONFIG",
                     "errors.invalidProviderConfig", c.message, false);
    }
    EXPECT_TRUE(events_named("speech-provider-config-changed").empty());
    // The row exists from the start, so the last case, which asked for it to be enabled, could
    // have changed it.
    EXPECT_EQ(speech_row("xiaomi")->enabled, 0);
}

// Walks through one save stage by stage: reading the old key, writing the row, restoring the key
// and finally the broadcast. Each failure is removed or used up before the next stage is tried.
TEST_F(ProviderEditingTest, SpeechStoreDatabaseRollbackAndBroadcastFailures) {
    const std::string account = "speech-provider:xiaomi";
    const std::string args = speech_args("xiaomi", false, "v", "wav", std::nullopt, replace_key("new"));
    secrets.put(account, "old");

    secrets.fail(Store::Operation::get, account, "keyring locked", 1);
    expect_error(call("update_speech_provider_profile", args), "SECRET_STORE_FAILED", "errors.secretStore",
                 "keyring locked", true);

    refuse_rows("speech_provider_configs");
    expect_error(call("update_speech_provider_profile", args), "DB_OPERATION_FAILED", "errors.database", std::nullopt,
                 true);
    // The new key had been written before the row was refused, so finding the old one proves the
    // restore.
    EXPECT_EQ(secrets.peek(account), "old");

    // As set fails from here on, the key is cleared instead of replaced; the first call to set is
    // then the one that restores it.
    secrets.fail(Store::Operation::set, account, "keyring gone");
    auto both = call("update_speech_provider_profile",
                     speech_args("xiaomi", false, "v", "wav", std::nullopt, clear_key));
    expect_error(both, "SECRET_ROLLBACK_FAILED", "errors.secretStore", std::nullopt, true);
    EXPECT_NE(both.value["message"].get<std::string>().find("keyring gone"), std::string::npos);
    // Both the store and the table must work again, or the save below would never get as far as
    // the broadcast.
    secrets.clear_failures();
    for (const char* when : {"INSERT", "UPDATE", "DELETE"}) sql(std::string("DROP TRIGGER refuse_") + when);
    EXPECT_TRUE(events_named("speech-provider-config-changed").empty());

    shell->fail("emit speech-provider-config-changed", "event loop gone");
    expect_error(call("update_speech_provider_profile",
                      speech_args("xiaomi", false, "nova", "mp3", std::nullopt, replace_key("kept"))),
                 "EVENT_EMIT_FAILED", "errors.event", "event loop gone", true);
    // Voice and key differ from the earlier attempts, so these values can only come from the save
    // whose broadcast failed.
    EXPECT_EQ(speech_row("xiaomi")->voice, "nova");
    EXPECT_EQ(secrets.peek(account), "kept");
}

// --- deletion

TEST_F(ProviderEditingTest, DeleteRemovesACustomProfileAndItsKey) {
    ASSERT_TRUE(call("update_provider_profile", update_args("mine", true, "m", std::nullopt, replace_key("k"))).ok);
    // The id is trimmed here as in the save; otherwise the padded text would name a profile that
    // does not exist.
    auto deleted = call("delete_provider_profile", R"({"id":"  mine  "})");
    ASSERT_TRUE(deleted.ok) << deleted.value.dump();
    EXPECT_EQ(deleted.value, nullptr);
    EXPECT_FALSE(row("mine"));
    EXPECT_EQ(secrets.peek("translation-provider:mine"), std::nullopt);
    // One event comes from the save and one from the deletion. Both carry just the id, so a
    // listener cannot tell them apart by the payload.
    EXPECT_EQ(payloads("provider-config-changed"), (std::vector<json>{"mine", "mine"}));
    // Saving mine as active had switched the preset off, and deleting it enables no other profile
    // in its place, so nothing is configured now.
    EXPECT_EQ(call("get_active_provider_status").value.dump(), R"({"configured":false,"profile":null})");

    // A custom profile without any key goes as well.
    ASSERT_TRUE(call("update_provider_profile", update_args("bare", false, "m", std::nullopt, unchanged_key)).ok);
    EXPECT_TRUE(call("delete_provider_profile", R"({"id":"bare"})").ok);
    EXPECT_FALSE(row("bare"));
}

TEST_F(ProviderEditingTest, DeleteRefusals) {
    // The key is planted so that the test can show it outlives the refused deletions.
    secrets.put("translation-provider:zhipu", "k");
    struct Case {
        const char* args;
        const char* message;
    };
    // Trimming comes before both checks: the padded preset id is still recognised, and a blank id
    // gets the same answer as an unknown one.
    for (const Case& c : {Case{R"({"id":"zhipu"})", "预置服务商不能删除"}, Case{R"({"id":" zhipu "})", "预置服务商不能删除"},
                          Case{R"({"id":"   "})", "服务商不存在"}, Case{R"({"id":"nobody"})", "服务商不存在"}}) {
        expect_error(call("delete_provider_profile", c.args), "INVALID_PROVIDER_CONFIG",
                     "errors.invalidProviderConfig", c.message, false);
    }
    EXPECT_TRUE(row("zhipu"));
    EXPECT_EQ(secrets.peek("translation-provider:zhipu"), "k");
    EXPECT_TRUE(events_named("provider-config-changed").empty());
}

TEST_F(ProviderEditingTest, DeleteStoreDatabaseRollbackAndBroadcastFailures) {
    const std::string account = "translation-provider:mine";
    ASSERT_TRUE(call("update_provider_profile", update_args("mine", false, "m", std::nullopt, replace_key("sk-delete-1234"))).ok);
    shell->clear_operations();
    // Taken as a baseline after the setup has announced its own save, so the later check does not
    // depend on what clearing the operations removes.
    const auto announced = events_named("provider-config-changed").size();

    // The old key is read before it is removed, because the command needs it for a restore. This
    // failure is spent after one call, so the next deletion reaches the removal.
    secrets.fail(Store::Operation::get, account, "keyring locked", 1);
    expect_error(call("delete_provider_profile", R"({"id":"mine"})"), "SECRET_STORE_FAILED", "errors.secretStore",
                 "keyring locked", true);
    secrets.fail(Store::Operation::remove, account, "keyring busy", 1);
    expect_error(call("delete_provider_profile", R"({"id":"mine"})"), "SECRET_STORE_FAILED", "errors.secretStore",
                 "keyring busy", true);
    // Both store failures come before the row is touched, so the profile is still there.
    EXPECT_TRUE(row("mine"));

    // Lets the key be removed and then refuses the row, which forces the command to write the key
    // back.
    sql("CREATE TRIGGER refuse_delete BEFORE DELETE ON provider_configs BEGIN SELECT RAISE(ABORT, 'rows refused'); END");
    expect_error(call("delete_provider_profile", R"({"id":"mine"})"), "DB_OPERATION_FAILED", "errors.database",
                 std::nullopt, true);
    EXPECT_TRUE(row("mine"));
    EXPECT_EQ(secrets.peek(account), "sk-delete-1234") << "the deleted key is written back";

    // A deletion calls set for nothing but the restore, so this failure can stay in place without
    // stopping the command earlier.
    secrets.fail(Store::Operation::set, account, "keyring gone");
    auto both = call("delete_provider_profile", R"({"id":"mine"})");
    expect_error(both, "SECRET_ROLLBACK_FAILED", "errors.secretStore", std::nullopt, true);
    const auto message = both.value["message"].get<std::string>();
    // The separator is part of the search: the database error comes first, then a semicolon and
    // the error of the store.
    EXPECT_NE(message.find("rows refused; "), std::string::npos) << message;
    EXPECT_NE(message.find("keyring gone"), std::string::npos) << message;
    secrets.clear_failures();
    sql("DROP TRIGGER refuse_delete");
    // None of the five failed deletions so far has announced anything.
    EXPECT_EQ(events_named("provider-config-changed").size(), announced);

    // Renaming makes every statement on the table fail, not just the delete that the trigger
    // refused, and keeps the row so that it can be renamed back for the last step.
    sql("ALTER TABLE provider_configs RENAME TO provider_configs_gone");
    expect_error(call("delete_provider_profile", R"({"id":"mine"})"), "DB_OPERATION_FAILED", "errors.database",
                 std::nullopt, true);
    sql("ALTER TABLE provider_configs_gone RENAME TO provider_configs");

    // Must come last, because this deletion really removes the row although it answers an error.
    shell->fail("emit provider-config-changed", "event loop gone");
    expect_error(call("delete_provider_profile", R"({"id":"mine"})"), "EVENT_EMIT_FAILED", "errors.event",
                 "event loop gone", true);
    EXPECT_FALSE(row("mine")) << "the deletion stays";
    EXPECT_EQ(secrets.peek(account), std::nullopt);
}

}  // namespace
}  // namespace zarvi::commands::testing
