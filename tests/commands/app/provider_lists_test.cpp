/*
 * Checks the commands that read provider settings: the two profile lists and the status of the
 * active translation provider. Rows go in through SQL while keys go into the fixture's secret
 * store under `translation-provider:<id>` or `speech-provider:<id>`, so a test can change either
 * side alone and see how the command joins them. The expected values rest on seeded rows: eight
 * translation presets with zhipu enabled, and the speech preset xiaomi. Failures of the store or
 * the database must come back as one structured error in place of a list.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app_commands_fixture.hpp"

namespace zarvi::commands::testing {
namespace {

class ProviderListsTest : public AppCommandsTest {
protected:
    // Keeps the reply's order, because the caller compares the sequence. EXPECT is used since
    // ASSERT macros work only in functions returning void.
    std::vector<std::string> ids(const std::string& command) {
        auto list = call(command);
        EXPECT_TRUE(list.ok) << list.value.dump();
        std::vector<std::string> found;
        for (const auto& profile : list.value) found.push_back(profile["id"].get<std::string>());
        return found;
    }
    // Leaves the api_key column empty, as the tests supply keys through the secret store. The
    // default of 0 for `enabled` keeps the seeded active provider in place.
    void add_custom(const std::string& id, int enabled = 0, const std::string& base_url = "https://api.example.com") {
        ASSERT_TRUE(app.database.pool().execute(
            "INSERT INTO provider_configs (provider_name, enabled, api_key, model, base_url) VALUES (?, ?, '', "
            "'m1', ?)",
            {id, enabled, base_url}));
    }
    // One UPDATE sets every row to the result of the comparison, so the named provider gets 1 and
    // the rest 0. An id that matches no row would leave no provider enabled.
    void enable_only(const std::string& id) {
        ASSERT_TRUE(app.database.pool().execute(
            "UPDATE provider_configs SET enabled = (provider_name = ?), updated_at = CURRENT_TIMESTAMP", {id}));
    }
};

TEST_F(ProviderListsTest, TranslationProfilesComePresetsFirstThenCustomInByteOrder) {
    add_custom("Zeta");
    add_custom("alpha");
    add_custom("OpenAI");
    // The rows were added as Zeta, alpha, OpenAI. Byte order puts capitals before small letters,
    // giving OpenAI, Zeta, alpha, and `OpenAI` is a custom provider distinct from the preset
    // `openai`.
    EXPECT_EQ(ids("list_provider_profiles"),
              (std::vector<std::string>{"zhipu", "openai", "deepseek", "xiaomi", "minimax", "moonshot", "claude",
                                        "ollama", "OpenAI", "Zeta", "alpha"}));
}

TEST_F(ProviderListsTest, ProfilesTellWhetherAKeyIsStoredButNeverTheKey) {
    secrets.put("translation-provider:openai", "sk-live-123");
    // A key of blanks alone counts as no key, so only openai may report true below.
    secrets.put("translation-provider:deepseek", "   ");
    auto list = call("list_provider_profiles");
    ASSERT_TRUE(list.ok);
    for (const auto& profile : list.value) {
        EXPECT_EQ(profile["api_key_configured"], profile["id"] == "openai") << profile["id"];
    }
    EXPECT_EQ(list.value.dump().find("sk-live-123"), std::string::npos);
    // Sorted members would start with `api_key_configured`; finding `id` first shows that the
    // record's own order is kept.
    EXPECT_EQ(list.value[0].begin().key(), "id");
}

TEST_F(ProviderListsTest, SpeechProfilesComeInIdOrder) {
    ASSERT_TRUE(app.database.pool().execute(
        "INSERT INTO speech_provider_configs (provider_name, enabled, api_key, model, base_url, voice, audio_format) "
        "VALUES ('aaa', 0, '', 'tts', NULL, 'v', 'mp3')"));
    secrets.put("speech-provider:aaa", "k");
    auto list = call("list_speech_provider_profiles");
    ASSERT_TRUE(list.ok);
    ASSERT_EQ(list.value.size(), 2u);
    // `aaa` was inserted after the seeded xiaomi, so its first place comes from sorting by id.
    EXPECT_EQ(list.value[0]["id"], "aaa");
    EXPECT_EQ(list.value[0]["api_key_configured"], true);
    EXPECT_EQ(list.value[1]["id"], "xiaomi");
    EXPECT_EQ(list.value[1]["api_key_configured"], false);
}

TEST_F(ProviderListsTest, EmptyTablesAnswerEmptyLists) {
    sql("DELETE FROM provider_configs");
    sql("DELETE FROM speech_provider_configs");
    EXPECT_EQ(call("list_provider_profiles").value.dump(), "[]");
    EXPECT_EQ(call("list_speech_provider_profiles").value.dump(), "[]");
}

TEST_F(ProviderListsTest, AStoreFailureAnswersNoPartialList) {
    // minimax stands fifth among the presets, so a reply built as far as the failure would hold
    // four profiles. The error must replace them all.
    secrets.fail(Store::Operation::get, "translation-provider:minimax", "keyring locked");
    expect_error(call("list_provider_profiles"), "SECRET_STORE_FAILED", "errors.secretStore", "keyring locked", true);
    secrets.fail(Store::Operation::get, "speech-provider:xiaomi", "keyring locked");
    expect_error(call("list_speech_provider_profiles"), "SECRET_STORE_FAILED", "errors.secretStore",
                 "keyring locked", true);
    secrets.fail(Store::Operation::get, "translation-provider:zhipu", "keyring locked");
    expect_error(call("get_active_provider_status"), "SECRET_STORE_FAILED", "errors.secretStore", "keyring locked",
                 true);
}

TEST_F(ProviderListsTest, DatabaseFailuresOfTheReaders) {
    sql("DROP TABLE provider_configs");
    sql("DROP TABLE speech_provider_configs");
    for (const char* command : {"list_provider_profiles", "list_speech_provider_profiles", "get_active_provider_status"}) {
        expect_error(call(command), "DB_OPERATION_FAILED", "errors.database", std::nullopt, true);
    }
}

TEST_F(ProviderListsTest, ActiveStatusFollowsKeyOptionalKeyAndLocalAddress) {
    // The seeded enabled preset zhipu has no key yet.
    auto status = call("get_active_provider_status");
    ASSERT_TRUE(status.ok);
    EXPECT_EQ(status.value["configured"], false);
    // The profile is reported even while it is not configured, so the reader can tell which
    // provider lacks its key.
    EXPECT_EQ(status.value["profile"]["id"], "zhipu");
    EXPECT_EQ(status.value.begin().key(), "configured");

    secrets.put("translation-provider:zhipu", "  ");
    EXPECT_EQ(call("get_active_provider_status").value["configured"], false) << "a blank key is no key";
    secrets.put("translation-provider:zhipu", "k");
    EXPECT_EQ(call("get_active_provider_status").value["configured"], true);

    enable_only("ollama");
    EXPECT_EQ(call("get_active_provider_status").value["configured"], true) << "ollama needs no key";

    // `local` and `remote` both lack a key and differ in their address: the loopback one counts as
    // configured, the remote one does not.
    add_custom("local", 0, "http://127.0.0.1:8080/v1");
    enable_only("local");
    EXPECT_EQ(call("get_active_provider_status").value["configured"], true);
    add_custom("remote", 0, "https://remote.example.com/v1");
    enable_only("remote");
    EXPECT_EQ(call("get_active_provider_status").value["configured"], false);

    // With no row enabled the status is still a successful answer, with a null profile instead of
    // an error.
    sql("UPDATE provider_configs SET enabled = 0");
    EXPECT_EQ(call("get_active_provider_status").value.dump(), R"({"configured":false,"profile":null})");
}

}  // namespace
}  // namespace zarvi::commands::testing
