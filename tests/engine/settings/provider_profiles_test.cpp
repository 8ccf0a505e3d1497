/*
 * Checks how a stored provider row, the built-in preset of the same id and the state of the key in
 * the secret store are merged into a profile and its JSON form. Tests prepare rows with SQL and
 * keys in the memory store, then load a row and build its profile, or build a whole list. Values
 * from the row win when they are not blank, and the preset fills the gaps. The key itself stays
 * out of the profile, which only tells whether there is one.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/settings/provider_profiles.hpp"
#include "support/memory_secret_store.hpp"
#include "support/test_database.hpp"

namespace zarvi {
namespace {

using nlohmann::ordered_json;
using testing::MemorySecretStore;

class ProviderProfilesTest : public ::testing::Test {
protected:
    [[nodiscard]] const db::DatabasePool& pool() const { return database.pool(); }

    void run(std::string_view sql) { ASSERT_TRUE(pool().execute(sql)) << sql; }

    // The id must name an existing row: EXPECT_TRUE records a failure but does not stop, and the
    // code after it dereferences the row. ASSERT cannot be used in a function that returns a
    // value.
    ProviderProfile profile_of(std::string_view id) {
        auto row = load_provider_config(pool(), id);
        EXPECT_TRUE(row && *row) << id;
        auto profile = build_provider_profile(store, **row);
        EXPECT_TRUE(profile);
        return *profile;
    }

    SpeechProviderProfile speech_profile_of(std::string_view id) {
        auto row = load_speech_provider_config(pool(), id);
        EXPECT_TRUE(row && *row) << id;
        auto profile = build_speech_provider_profile(store, **row);
        EXPECT_TRUE(profile);
        return *profile;
    }

    testing::TestDatabase database;
    MemorySecretStore store;
};

TEST_F(ProviderProfilesTest, PresetRowTakesThePresetDefaultsForBlankValues) {
    // Both kinds of blank are covered, spaces with a tab in the model and an empty string in the
    // address, and both count as not set.
    run("UPDATE provider_configs SET model = ' \t ', base_url = '', enabled = 1 WHERE provider_name = 'zhipu'");
    store.put("translation-provider:zhipu", "sk-zhipu");

    const ordered_json json = to_json(profile_of("zhipu"));
    const std::string endpoint = "https://open.bigmodel.cn/api/paas/v4/chat/completions";
    ordered_json expected = {
        {"id", "zhipu"},
        {"display_name", "智谱AI"},
        {"active", true},
        {"model", "GLM-4-Flash"},
        {"base_url", endpoint},
        {"api_key_configured", true},
        {"available_models", {"GLM-4-Flash", "GLM-4-Flash-250414", "GLM-4.7-Flash", "GLM-4-FlashX",
                              "GLM-4-FlashX-250414", "GLM-4.7-FlashX"}},
        {"available_model_configs", ordered_json::array()},
        {"supports_base_url", true},
        {"supports_custom_model", true},
        {"is_preset", true},
        {"api_key_optional", false},
        {"default_base_url", endpoint},
    };
    // Copied from the result, so the full comparison leaves this list out; its size and two of its
    // entries are checked separately below. Assigning to an existing member keeps its place in the
    // order.
    expected["available_model_configs"] = json["available_model_configs"];
    // Compared as text, so the order of the members matters as well as their values.
    EXPECT_EQ(json.dump(), expected.dump());
    EXPECT_EQ(json["available_model_configs"][2].dump(), R"({"id":"GLM-4.7-Flash","free":true,"rate_limit":1})");
    EXPECT_EQ(json["available_model_configs"][3].dump(), R"({"id":"GLM-4-FlashX","free":false,"rate_limit":50})");
    EXPECT_EQ(json["available_model_configs"].size(), 6U);
    // The key itself is in no member.
    EXPECT_EQ(json.dump().find("sk-zhipu"), std::string::npos);
}

TEST_F(ProviderProfilesTest, StoredValuesAreTrimmedAndWinOverThePreset) {
    run("UPDATE provider_configs SET model = ' gpt-4o ', base_url = ' https://proxy.example/v1 ' "
        "WHERE provider_name = 'openai'");
    const auto profile = profile_of("openai");
    EXPECT_EQ(profile.model, "gpt-4o");
    EXPECT_EQ(profile.base_url, "https://proxy.example/v1");
    // The preset's address is still reported beside the stored one, so a reader of the profile can
    // see both.
    EXPECT_EQ(profile.default_base_url, "https://api.openai.com/v1/chat/completions");
    EXPECT_FALSE(profile.active);
    EXPECT_TRUE(profile_of("ollama").api_key_optional);
}

TEST_F(ProviderProfilesTest, CustomRowGetsTheCustomDefaults) {
    // With no preset to fall back on, a NULL address stays null, the lists stay empty and the id
    // serves as display name.
    run("INSERT INTO provider_configs (provider_name, enabled, model, base_url) VALUES ('my-llm', 0, '  m1  ', NULL)");
    EXPECT_EQ(to_json(profile_of("my-llm")).dump(),
              R"({"id":"my-llm","display_name":"my-llm","active":false,"model":"m1","base_url":null,)"
              R"("api_key_configured":false,"available_models":[],"available_model_configs":[],)"
              R"("supports_base_url":true,"supports_custom_model":true,"is_preset":false,)"
              R"("api_key_optional":false,"default_base_url":null})");
    run("UPDATE provider_configs SET model = '  ' WHERE provider_name = 'my-llm'");
    // A blank model without a preset ends as an empty string, not as the stored blanks.
    EXPECT_EQ(profile_of("my-llm").model, "");
}

TEST_F(ProviderProfilesTest, PresetLookupIsUntrimmedWhileTheAccountIsTrimmed) {
    run("INSERT INTO provider_configs (provider_name, model) VALUES (' zhipu', 'x')");
    store.put("translation-provider:zhipu", "sk");
    // The leading blank makes this a custom row, yet its account loses the blank. It therefore
    // reads the key stored for the real zhipu and reports it as configured.
    const auto profile = profile_of(" zhipu");
    EXPECT_FALSE(profile.is_preset);
    EXPECT_EQ(profile.display_name, " zhipu");
    EXPECT_EQ(profile.id, " zhipu");
    EXPECT_TRUE(profile.api_key_configured);
    EXPECT_EQ(store.calls(), std::vector<std::string>{"get translation-provider:zhipu"});
}

TEST_F(ProviderProfilesTest, KeyStateCountsOnlyKeysThatAreNotBlank) {
    struct Case {
        std::optional<std::string> stored;
        bool configured;
    };
    // The case without a key has to come first, since nothing here deletes keys: each later case
    // overwrites the one before it.
    for (const auto& c : std::vector<Case>{{std::nullopt, false}, {"", false}, {"   ", false}, {"\u3000\n", false},
                                           {" k ", true}}) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        if (c.stored) store.put("translation-provider:openai", *c.stored);
        if (c.stored) store.put("speech-provider:xiaomi", *c.stored);
        EXPECT_EQ(profile_of("openai").api_key_configured, c.configured);
        EXPECT_EQ(speech_profile_of("xiaomi").api_key_configured, c.configured);
    }
}

TEST_F(ProviderProfilesTest, StoreFailureIsSecretStoreFailed) {
    store.fail(MemorySecretStore::Operation::get, "translation-provider:openai", "keyring locked");
    auto row = load_provider_config(pool(), "openai");
    // Built directly, because profile_of expects success and would dereference the failed result.
    auto profile = build_provider_profile(store, **row);
    ASSERT_FALSE(profile);
    EXPECT_EQ(profile.error(), from_secret_store_error("keyring locked"));
}

TEST_F(ProviderProfilesTest, TranslationListIsInProviderOrder) {
    run("INSERT INTO provider_configs (provider_name, model) VALUES ('Zeta', 'z'), ('alpha', 'a'), ('OpenAI', 'o')");
    auto list = build_provider_profile_list(pool(), store);
    ASSERT_TRUE(list);
    std::vector<std::string> ids;
    for (const auto& p : *list) ids.push_back(p.id);
    // The presets come first in a fixed order, then the others by id with capitals before small
    // letters. "OpenAI" is among the others, since it does not match "openai" exactly.
    EXPECT_EQ(ids, (std::vector<std::string>{"zhipu", "openai", "deepseek", "xiaomi", "minimax", "moonshot", "claude",
                                             "ollama", "OpenAI", "Zeta", "alpha"}));
    // One key read for each row: eight presets and the three added.
    EXPECT_EQ(store.calls().size(), 11U);
}

TEST_F(ProviderProfilesTest, ListingStopsAtTheFirstFailure) {
    // Rows come by id: OpenAI, Zeta, alpha, claude, ...; the third row's key read fails.
    run("INSERT INTO provider_configs (provider_name, model) VALUES ('Zeta', 'z'), ('alpha', 'a'), ('OpenAI', 'o')");
    store.fail(MemorySecretStore::Operation::get, "translation-provider:alpha", "store gone");
    auto list = build_provider_profile_list(pool(), store);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().code, "SECRET_STORE_FAILED");
    EXPECT_EQ(list.error().message, "store gone");
    // Rows are read and built in id order, and the provider order is applied to the result, so the
    // failure at alpha leaves claude and the rest unread.
    EXPECT_EQ(store.calls(), (std::vector<std::string>{"get translation-provider:OpenAI", "get translation-provider:Zeta",
                                                       "get translation-provider:alpha"}));

    run("DROP TABLE provider_configs");
    // The failure planted for alpha is still set, but the rows cannot be loaded now, so the
    // database error comes first.
    list = build_provider_profile_list(pool(), store);
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().code, "DB_OPERATION_FAILED");
    EXPECT_NE(list.error().message.find("provider_configs"), std::string::npos) << list.error().message;
}

TEST_F(ProviderProfilesTest, SpeechProfiles) {
    // One value of each kind: an empty voice and a blank format take the preset's values, while
    // the model is only trimmed.
    run("UPDATE speech_provider_configs SET voice = '', model = ' mimo-x ', audio_format = ' ' "
        "WHERE provider_name = 'xiaomi'");
    run("INSERT INTO speech_provider_configs (provider_name, enabled, model, base_url, voice, audio_format) "
        "VALUES ('aaa', 1, ' tts-1 ', '  ', ' alloy ', '')");
    store.put("speech-provider:aaa", "k");

    const auto xiaomi = speech_profile_of("xiaomi");
    EXPECT_EQ(xiaomi.voice, "mimo_default");
    EXPECT_EQ(xiaomi.model, "mimo-x");
    EXPECT_EQ(xiaomi.audio_format, "wav");
    EXPECT_EQ(to_json(xiaomi).dump(),
              R"({"id":"xiaomi","display_name":"小米 MiMo TTS","active":false,"model":"mimo-x",)"
              R"("base_url":"https://api.xiaomimimo.com/v1/chat/completions","voice":"mimo_default",)"
              R"("audio_format":"wav","api_key_configured":false,"is_preset":true,"api_key_optional":false,)"
              R"("default_base_url":"https://api.xiaomimimo.com/v1/chat/completions","default_model":"mimo-v2-tts",)"
              R"("default_voice":"mimo_default","default_audio_format":"wav"})");

    // Without a preset the empty format stays empty, even though the profile names "wav" as the
    // default format.
    EXPECT_EQ(to_json(speech_profile_of("aaa")).dump(),
              R"({"id":"aaa","display_name":"aaa","active":true,"model":"tts-1","base_url":null,"voice":"alloy",)"
              R"("audio_format":"","api_key_configured":true,"is_preset":false,"api_key_optional":false,)"
              R"("default_base_url":null,"default_model":"","default_voice":"","default_audio_format":"wav"})");

    // Id order, no provider order for speech.
    auto list = build_speech_provider_profile_list(pool(), store);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2U);
    // The custom profile comes before the preset here; in the translation list the presets would
    // lead.
    EXPECT_EQ((*list)[0].id, "aaa");
    EXPECT_EQ((*list)[1].id, "xiaomi");
}

}  // namespace
}  // namespace zarvi
