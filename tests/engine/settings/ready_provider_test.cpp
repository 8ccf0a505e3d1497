/*
 * Runs load_ready_provider through a table of cases, with a new seeded database and in-memory key
 * store for each one. A case's SQL and keys are applied first, then a provider is loaded either by
 * id or, without an id, from the enabled profile. The result must equal a whole ReadyProvider or
 * carry the expected refusal. The table pins how the two ways differ: the enabled profile must be
 * complete and have a key where one is needed, while a profile named by id may load with gaps.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/provider_rules/provider_registry.hpp"
#include "engine/settings/ready_provider.hpp"
#include "engine/settings/speech_presets.hpp"
#include "support/memory_secret_store.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

using testing::MemorySecretStore;

struct Refusal {
    std::string code;
    std::string message;  // empty: any text (the database's own)
};

// One row of the table. The fields are filled by position in cases(), so a new field or a changed
// order here means touching every row.
struct LoadCase {
    std::string name;
    // Executed in order, so a row can first disable the enabled profiles and then insert the one
    // it wants to be picked.
    std::vector<std::string> sql;  // run on the seeded database
    // Pairs of account and key. An account is "translation-provider:" or "speech-provider:"
    // followed by the provider name, so the two kinds never share a key.
    std::vector<std::pair<std::string, std::string>> keys;
    // Reading this account's key reports "store is locked". The loader must pass that on as
    // SECRET_STORE_FAILED instead of taking the key as absent, even for a profile loaded by id,
    // which could do without one.
    std::optional<std::string> failing_account;
    ProviderKind kind;
    std::optional<std::string> id;  // none: the enabled profile
    // Decides which outcome is checked: when set, the load must succeed and `refusal` is ignored.
    std::optional<ReadyProvider> ready;
    Refusal refusal;  // when `ready` is empty
};

// Builds the expected value. Voice and audio format default to empty, so a translation case also
// asserts that the loader leaves both empty.
ReadyProvider ready_provider(std::string name, std::string key, std::string model, std::optional<std::string> base_url,
                    std::string voice = "", std::string audio_format = "") {
    ReadyProvider out;
    out.provider_name = std::move(name);
    out.api_key = std::move(key);
    out.model = std::move(model);
    out.base_url = std::move(base_url);
    out.voice = std::move(voice);
    out.audio_format = std::move(audio_format);
    return out;
}

// Unfinished SQL: the case appends the address literal and the closing parenthesis. The blanks
// around m-1 make trimming visible, as the enabled profile must come out with "m-1".
const std::string only_custom_translation =
    "INSERT INTO provider_configs (provider_name, enabled, model, base_url) VALUES ('mine', 1, ' m-1 ', ";
// Also unfinished: the case appends address, voice, audio format and the closing parenthesis.
// Loaded by id the model stays " tts-1 ", loaded as the enabled profile it becomes "tts-1"; the
// voice ' alloy ' becomes "alloy" both ways.
const std::string only_custom_speech =
    "INSERT INTO speech_provider_configs (provider_name, enabled, model, base_url, voice, audio_format) "
    "VALUES ('local-tts', 1, ' tts-1 ', ";

// Builds the table at run time because some expected addresses come from the preset lookups. Rows
// that differ in one detail belong together: zhipu_bare loaded by id keeps its blank model "  "
// and needs no key, while the same row loaded as the enabled profile is refused without a key and
// gets "GLM-4-Flash" with one.
std::vector<LoadCase> cases() {
    // Read from the presets instead of being repeated here, so a changed default address does not
    // break these cases. Both lookups are dereferenced unchecked, so the two names must stay in
    // the preset tables.
    const std::string zhipu_url = find_provider_preset("zhipu")->default_base_url;
    const std::string xiaomi_url = *find_speech_provider_preset("xiaomi")->default_base_url;
    // Run before a custom insert, this leaves the inserted row as the only enabled one, so a load
    // without an id has just one candidate.
    const std::string none_enabled = "UPDATE provider_configs SET enabled = 0";
    const std::string no_speech_enabled = "UPDATE speech_provider_configs SET enabled = 0";
    // A blank model and a NULL address are the gaps a preset can fill. The address is filled both
    // by id and for the enabled profile, the model only for the latter.
    const std::string zhipu_bare = "UPDATE provider_configs SET model = '  ', base_url = NULL WHERE provider_name = 'zhipu'";
    const auto translation = ProviderKind::translation;
    const auto speech = ProviderKind::speech;
    const Refusal invalid_url{"INVALID_PROVIDER_CONFIG", "API 地址格式无效"};

    // Order of checks matters in the last group: with the address 'not a url' and no key, the
    // enabled profile reports the missing key, and only once a key is stored does the address
    // error appear. By id the key is not required, so the address error comes at once.
    return {
        // missing rows
        {"unknown translation id", {}, {}, {}, translation, "nobody", {}, {"INVALID_PROVIDER_CONFIG", "服务商不存在"}},
        {"unknown speech id", {}, {}, {}, speech, "nobody", {}, {"INVALID_PROVIDER_CONFIG", "语音服务商不存在"}},
        {"no enabled translation profile", {none_enabled}, {}, {}, translation, {}, {},
         {"NO_ACTIVE_PROVIDER", "没有已启用的翻译服务商"}},
        {"no enabled speech profile", {no_speech_enabled}, {}, {}, speech, {}, {},
         {"NO_ACTIVE_SPEECH_PROVIDER", "没有已启用的语音服务商"}},
        {"unreadable profile table", {"DROP TABLE provider_configs"}, {}, {}, translation, "zhipu", {},
         {"DB_OPERATION_FAILED", ""}},

        // keys
        {"a profile tried by id needs no key",
         {zhipu_bare}, {}, {}, translation, "  zhipu ", ready_provider("zhipu", "", "  ", zhipu_url), {}},
        {"the enabled profile needs a key for a remote address",
         {zhipu_bare}, {}, {}, translation, {}, {}, {"INVALID_PROVIDER_CONFIG", "当前服务商尚未配置 API Key"}},
        {"a blank key counts as a key",
         {zhipu_bare}, {{"translation-provider:zhipu", " "}}, {}, translation, {},
         ready_provider("zhipu", " ", "GLM-4-Flash", zhipu_url), {}},
        {"the ollama preset makes the key optional, even remote",
         {none_enabled,
          "UPDATE provider_configs SET enabled = 1, base_url = 'https://ollama.example.com/api/chat' "
          "WHERE provider_name = 'ollama'"},
         {}, {}, translation, {}, ready_provider("ollama", "", "llama3.2", "https://ollama.example.com/api/chat"), {}},
        {"a local address needs no key",
         {none_enabled, only_custom_translation + "'http://127.0.0.1:8080/v1')"}, {}, {}, translation, {},
         ready_provider("mine", "", "m-1", "http://127.0.0.1:8080/v1"), {}},
        {"the enabled speech profile needs a key for a remote address",
         {no_speech_enabled, only_custom_speech + "'https://tts.example.com/v1', 'alloy', 'mp3')"}, {}, {}, speech,
         {}, {}, {"INVALID_SPEECH_PROVIDER_CONFIG", "当前语音服务商尚未配置 API Key"}},
        {"key store failure",
         {}, {{"translation-provider:zhipu", "sk-1"}}, "translation-provider:zhipu", translation, "zhipu", {},
         {"SECRET_STORE_FAILED", "store is locked"}},
        {"speech key store failure", {}, {}, "speech-provider:xiaomi", speech, "xiaomi", {},
         {"SECRET_STORE_FAILED", "store is locked"}},

        // defaults from the preset
        {"the enabled profile takes the preset's model and address",
         {zhipu_bare}, {{"translation-provider:zhipu", "sk-z"}}, {}, translation, {},
         ready_provider("zhipu", "sk-z", "GLM-4-Flash", zhipu_url), {}},
        {"a stored address wins over the preset's",
         {"UPDATE provider_configs SET base_url = 'https://proxy.example.com/v1' WHERE provider_name = 'zhipu'"},
         {{"translation-provider:zhipu", "sk-z"}}, {}, translation, "zhipu",
         ready_provider("zhipu", "sk-z", "GLM-4-Flash", "https://proxy.example.com/v1"), {}},
        {"the xiaomi speech preset fills the gaps",
         {"UPDATE speech_provider_configs SET model = 'm', base_url = NULL, voice = ' ', audio_format = '' "
          "WHERE provider_name = 'xiaomi'"},
         {{"speech-provider:xiaomi", "sk-x"}}, {}, speech, "xiaomi",
         ready_provider("xiaomi", "sk-x", "m", xiaomi_url, "mimo_default", "wav"), {}},
        {"a custom speech profile has no preset",
         {only_custom_speech + "NULL, ' alloy ', ' ')"}, {}, {}, speech, "local-tts",
         ready_provider("local-tts", "", " tts-1 ", std::nullopt, "alloy", ""), {}},
        {"the enabled speech profile is trimmed",
         {no_speech_enabled, only_custom_speech + "'http://localhost:9000/v1', ' alloy ', ' mp3 ')"}, {}, {}, speech,
         {}, ready_provider("local-tts", "", "tts-1", "http://localhost:9000/v1", "alloy", "mp3"), {}},

        // invalid configurations
        {"unparsable address", {"UPDATE provider_configs SET base_url = 'not a url' WHERE provider_name = 'zhipu'"},
         {}, {}, translation, "zhipu", {}, invalid_url},
        {"remote address without https",
         {"UPDATE speech_provider_configs SET base_url = 'http://tts.example.com/v1' WHERE provider_name = 'xiaomi'"},
         {}, {}, speech, "xiaomi", {}, {"INVALID_PROVIDER_CONFIG", "远程 API 地址必须使用 HTTPS"}},
        {"the enabled profile reports the missing key before the address",
         {"UPDATE provider_configs SET base_url = 'not a url' WHERE provider_name = 'zhipu'"}, {}, {}, translation, {},
         {}, {"INVALID_PROVIDER_CONFIG", "当前服务商尚未配置 API Key"}},
        {"the enabled profile with a key and a bad address",
         {"UPDATE provider_configs SET base_url = 'not a url' WHERE provider_name = 'zhipu'"},
         {{"translation-provider:zhipu", "sk-z"}}, {}, translation, {}, {}, invalid_url},
        {"an enabled speech profile without an address is incomplete",
         {no_speech_enabled, only_custom_speech + "NULL, 'alloy', 'mp3')"}, {{"speech-provider:local-tts", "k"}}, {},
         speech, {}, {}, {"INVALID_SPEECH_PROVIDER_CONFIG", "当前语音服务商配置不完整"}},
        {"an enabled speech profile without a voice is incomplete",
         {no_speech_enabled, only_custom_speech + "'http://localhost:9000/v1', ' ', 'mp3')"}, {}, {}, speech, {}, {},
         {"INVALID_SPEECH_PROVIDER_CONFIG", "当前语音服务商配置不完整"}},
    };
}

TEST(LoadReadyProvider, Cases) {
    for (const LoadCase& c : cases()) {
        SCOPED_TRACE(c.name);
        // Created inside the loop, so the updates and dropped tables of one case cannot reach the
        // next.
        testing::TestDatabase database;
        // A statement that fails stops the whole test, since the case would otherwise run on a
        // database it did not describe.
        for (const auto& sql : c.sql) ASSERT_TRUE(database.pool().execute(sql)) << sql;
        MemorySecretStore store;
        for (const auto& [account, key] : c.keys) store.put(account, key);
        if (c.failing_account) store.fail(MemorySecretStore::Operation::get, *c.failing_account, "store is locked");

        // The loader takes a view, so the optional is rebuilt around one. It points into `c`,
        // which outlives the call.
        const auto id = c.id ? std::optional<std::string_view>(*c.id) : std::nullopt;
        auto got = load_ready_provider(database.pool(), store, c.kind, id);
        if (c.ready) {
            ASSERT_TRUE(got) << got.error().code << " " << got.error().message;
            // Compares the whole struct, so a wrong voice or address shows up as well as a wrong
            // key.
            EXPECT_EQ(*got, *c.ready);
        } else {
            ASSERT_FALSE(got) << got->provider_name;
            EXPECT_EQ(got.error().code, c.refusal.code);
            // The failed table read leaves its message empty, because that text comes from the
            // database and only the code is ours to pin.
            if (!c.refusal.message.empty()) {
                EXPECT_EQ(got.error().message, c.refusal.message);
            }
        }
    }
}

}  // namespace
}  // namespace zarvi
