/*
 * Tests the credential store against the real Credential Manager. Most tests write through
 * CredentialSecretStore under a unique account and look the result up again with stored(), which
 * folds value, absence and error into one comparable optional. The round trip also uses read_raw
 * to check the credential without going through the store. Credentials outlive the process, so
 * tests that store one delete it at the end.
 */
#include "platform/windows/credential_secret_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <gtest/gtest.h>

#include "engine/secrets/secret_accounts.hpp"
#include "platform/windows/wide_text.hpp"
#include "test_support.hpp"

namespace zarvi::platform::windows {
namespace {

using zarvi::windows_tests::unique_name;

// Reads the credential straight from the Credential Manager, as any other program would.
struct RawCredential {
    DWORD type = 0;
    DWORD persist = 0;
    std::wstring target;
    std::wstring user;
    std::wstring blob;
};

// Any failure to read, a missing credential included, gives nullopt. The fields are copied into
// strings because CredFree releases the whole block they point into. The blob has a size in bytes
// and no terminator to rely on, so it is halved into UTF-16 units: 46 bytes make 23 characters.
std::optional<RawCredential> read_raw(const std::string& target) {
    CREDENTIALW* raw = nullptr;
    if (!::CredReadW(to_wide(target).value().c_str(), CRED_TYPE_GENERIC, 0, &raw)) return std::nullopt;
    RawCredential out{raw->Type, raw->Persist, raw->TargetName, raw->UserName != nullptr ? raw->UserName : L"",
                      std::wstring(reinterpret_cast<const wchar_t*>(raw->CredentialBlob),
                                   raw->CredentialBlobSize / sizeof(wchar_t))};
    ::CredFree(raw);
    return out;
}

// The stored secret, or "<error: ...>" when the store failed.
std::optional<std::string> stored(CredentialSecretStore& store, const std::string& account) {
    // The outer result tells failure, the inner optional absence. Turning an error into text makes
    // a failed read differ from nullopt, so a test expecting no secret cannot pass because the
    // store broke.
    auto secret = store.get_secret(account);
    if (!secret) return "<error: " + secret.error() + ">";
    return *secret;
}

struct RoundTrip {
    const char* name;
    std::string secret;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RoundTrip. It prints the case name in place of the raw bytes of the struct.
void PrintTo(const RoundTrip& trip, std::ostream* out) { *out << trip.name; }

class CredentialRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Each case writes its own account, so parallel runs never share a credential.
TEST_P(CredentialRoundTrip, StoresReadsBackAndDeletes) {
    CredentialSecretStore store;
    const std::string account = translation_secret_account(unique_name("roundtrip"));
    const std::string secret = GetParam().secret;

    // An empty optional means no credential; the "empty" case below must read back as a present ""
    // instead, so the two may not be merged.
    ASSERT_EQ(stored(store, account), std::optional<std::string>());
    // The second set_secret runs only when the first one failed, to fetch its message.
    ASSERT_TRUE(store.set_secret(account, secret)) << store.set_secret(account, secret).error();
    EXPECT_EQ(stored(store, account), std::optional<std::string>(secret));

    // The target is spelled out rather than built with credential_target_name, so a change to that
    // function cannot move the expectation along with it.
    const auto raw = read_raw(account + ".com.halvek.zarvi-translator");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->type, static_cast<DWORD>(CRED_TYPE_GENERIC));
    EXPECT_EQ(raw->persist, static_cast<DWORD>(CRED_PERSIST_ENTERPRISE));
    EXPECT_EQ(raw->user, to_wide(account).value());
    EXPECT_EQ(raw->blob, to_wide(secret).value());

    ASSERT_TRUE(store.delete_secret(account));
    EXPECT_EQ(stored(store, account), std::optional<std::string>());
    EXPECT_FALSE(read_raw(account + ".com.halvek.zarvi-translator").has_value());
    EXPECT_TRUE(store.delete_secret(account));  // nothing left to delete: still a success
}

// "utf8" has blanks at both ends that must survive and a character that needs two UTF-16 units.
// "long" is the largest that fits: 1280 letters take 2560 bytes as UTF-16. The names become part
// of the test names, so they must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Secrets, CredentialRoundTrip,
                         testing::Values(RoundTrip{"ascii", "sk-test-1234567890abcdef"},
                                         RoundTrip{"utf8", "  密钥 ключ 🔑 with blanks  "},
                                         RoundTrip{"empty", ""},
                                         RoundTrip{"long", std::string(1280, 'k')}),
                         [](const testing::TestParamInfo<RoundTrip>& param_info) { return param_info.param.name; });

TEST(CredentialSecretStore, TargetNameIsAccountFullStopApplicationIdentifier) {
    EXPECT_EQ(credential_target_name("translation-provider:openai"),
              "translation-provider:openai.com.halvek.zarvi-translator");
}

TEST(CredentialSecretStore, ReplacingKeepsOneCredentialWithTheNewSecret) {
    CredentialSecretStore store;
    const std::string account = speech_secret_account(unique_name("replace"));
    ASSERT_TRUE(store.set_secret(account, "first"));
    ASSERT_TRUE(store.set_secret(account, "second"));
    EXPECT_EQ(stored(store, account), std::optional<std::string>("second"));
    ASSERT_TRUE(store.delete_secret(account));
}

// One id goes through both account functions; the second write would replace the first if they
// gave the same account.
TEST(CredentialSecretStore, TranslationAndSpeechKeysOfOneIdAreSeparate) {
    CredentialSecretStore store;
    const std::string id = unique_name("xiaomi");
    ASSERT_TRUE(store.set_secret(translation_secret_account(id), "t"));
    ASSERT_TRUE(store.set_secret(speech_secret_account(id), "s"));
    EXPECT_EQ(stored(store, translation_secret_account(id)), std::optional<std::string>("t"));
    EXPECT_EQ(stored(store, speech_secret_account(id)), std::optional<std::string>("s"));
    ASSERT_TRUE(store.delete_secret(translation_secret_account(id)));
    ASSERT_TRUE(store.delete_secret(speech_secret_account(id)));
}

// The Credential Manager of Windows refuses more than 2560 bytes of secret (wine does not):
// such a key fails the same way everywhere, before anything is written.
TEST(CredentialSecretStore, RefusesASecretBeyondTheBlobLimit) {
    CredentialSecretStore store;
    const std::string account = translation_secret_account(unique_name("too-long"));
    // Each ASCII letter takes two bytes in the blob, so with a limit of 2560 this is 1281 letters
    // or 2562 bytes, the first length over it.
    const auto written = store.set_secret(account, std::string(credential_blob_limit / 2 + 1, 'k'));
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().find("2560"), std::string::npos);
    EXPECT_EQ(stored(store, account), std::optional<std::string>());
}

TEST(CredentialSecretStore, RefusesIllFormedUtf8RatherThanStoringSomethingElse) {
    CredentialSecretStore store;
    const std::string account = translation_secret_account(unique_name("bad-utf8"));
    // The byte 0xFF cannot occur in UTF-8. The lookup afterwards shows that no shortened or
    // repaired key was stored.
    EXPECT_FALSE(store.set_secret(account, std::string("key\xff", 4)));
    EXPECT_EQ(stored(store, account), std::optional<std::string>());
}

TEST(CredentialSecretStore, OpensOnceAndHandsOutAStore) {
    auto first = open_credential_store();
    ASSERT_TRUE(first) << first.error();
    // Opened while the first result is still held, so this checks that a repeated open succeeds
    // too.
    auto second = open_credential_store();
    ASSERT_TRUE(second);
    EXPECT_NE(*first, nullptr);
}

}  // namespace
}  // namespace zarvi::platform::windows
