/*
 * Checks how a legacy secret text is decrypted, how its key is parsed from hex, and how that key
 * is taken out of the environment and held. Decryption reports the first failure in a fixed order:
 * strict Base64, length, presence of a key, AES-GCM authentication, then UTF-8.
 * take_legacy_secret_key removes and wipes the variable, and HeldLegacySecretKey then lends the
 * key through callbacks until let_go. The environment belongs to the whole process, so the tests
 * that change it must put it back.
 */
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/secrets/legacy_secret_cipher.hpp"
#include "support/legacy_secret_sealer.hpp"

namespace zarvi {
namespace {

using testing::LegacyNonce;
using testing::seal_legacy_secret;
using testing::test_legacy_key;

constexpr LegacyNonce nonce_a{0xca, 0xfe, 0xba, 0xbe, 0xfa, 0xce, 0xdb, 0xad, 0xde, 0xca, 0xf8, 0x88};
constexpr LegacyNonce nonce_b{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Texts produced by a separate AES-GCM implementation with the key 00 01 .. 1f and nonce_a.
TEST(LegacySecretDecrypt, ReadsTextsEncryptedElsewhere) {
    const auto key = test_legacy_key();
    EXPECT_EQ(legacy_secret_decrypt("yv96jvyR832zxdoH+bmGOc8QMidldPx81wvyq3h31vZvpKB9MWFQcfla", key).value(),
              "sk-test-密钥");
    // An empty secret is valid: 12 bytes of nonce and 16 of tag with nothing between them.
    EXPECT_EQ(legacy_secret_decrypt("yv26kvpO862vircEJnu798Meh+dv9few8idOqE==", key).value(), "");
}

TEST(LegacySecretDecrypt, ReturnsThePlaintextExactly) {
    const auto key = test_legacy_key();
    const std::string long_key(1000, 'k');
    // The literals make this a list of const char*, so long_key has to join it through c_str().
    for (const std::string plain : {"sk-abc123", "  key with blanks\t", "多字节 ключ 🔑", long_key.c_str()}) {
        SCOPED_TRACE(plain.substr(0, 40));
        EXPECT_EQ(legacy_secret_decrypt(seal_legacy_secret(plain, key, nonce_b), key).value(), plain);
    }
    // Given with its length, since a string built from a plain literal would end at the NUL and
    // hold just "a". That is why it cannot be in the list above.
    const std::string with_nul("a\0b", 3);
    EXPECT_EQ(legacy_secret_decrypt(seal_legacy_secret(with_nul, key, nonce_b), key).value(), with_nul);
}

// Folds both outcomes into one string, so a text that decrypts against expectation shows its plain
// text in the mismatch.
std::string error_of(std::string_view text, const std::optional<LegacySecretKey>& key) {
    const auto result = legacy_secret_decrypt(text, key);
    return result ? "(decrypted: " + *result + ")" : result.error();
}

// The index counts decoded bytes, not Base64 symbols. Encoding again keeps the text valid Base64,
// so the change is met by the decryption and not by the decoder.
std::string flip_byte(const std::string& text, std::size_t index) {
    auto raw = decode_base64_strict(text).value();
    raw[index] = static_cast<char>(raw[index] ^ 0x01);
    return testing::encode_base64(raw);
}

TEST(LegacySecretDecrypt, FailureTexts) {
    const auto key = test_legacy_key();
    auto other_key = key;
    // Only the last of the 32 bytes differs, so a key cut short on the way would be noticed.
    other_key[31] ^= 0xff;
    // Decoded, the nonce is at bytes 0 to 11, the ciphertext at 12 to 22 and the tag at 23 to 38.
    const std::string good = seal_legacy_secret("sk-live-key", key, nonce_a);  // 12 + 11 + 16 bytes
    struct Case {
        const char* name;
        std::string text;
        std::optional<LegacySecretKey> key;
        const char* error;
    };
    // Inputs with two faults pin the order of checks: a line break is reported before a missing
    // key, and so are 11 bytes, but 12 bytes pass the length check and the missing key is named.
    // Texts of 12 to 27 bytes have no room for a whole tag and fail as decryptions. The altered
    // tag byte is 12 + 11 + 15 = 38, the last one, and cutting the tag keeps bytes 0 to 37.
    const Case cases[] = {
        {"blank before", " " + good, key, "Base64 decode failed"},
        {"line break after", good + "\n", key, "Base64 decode failed"},
        {"CRLF after", good + "\r\n", key, "Base64 decode failed"},
        {"line break inside", good.substr(0, 8) + "\n" + good.substr(8), key, "Base64 decode failed"},
        {"bad Base64 wins over a missing key", good + "\n", std::nullopt, "Base64 decode failed"},
        {"empty text", "", key, "Invalid data length"},
        {"11 bytes", testing::encode_base64(std::string(11, 'x')), key, "Invalid data length"},
        {"11 bytes without a key", testing::encode_base64(std::string(11, 'x')), std::nullopt, "Invalid data length"},
        {"12 bytes: nonce only", testing::encode_base64(std::string(12, 'x')), key, "Decryption failed"},
        {"27 bytes: shorter than nonce and tag", testing::encode_base64(std::string(27, 'x')), key,
         "Decryption failed"},
        {"28 bytes of noise", testing::encode_base64(std::string(28, 'x')), key, "Decryption failed"},
        {"no key", good, std::nullopt, "Failed to create key"},
        {"no key, nonce only", testing::encode_base64(std::string(12, 'x')), std::nullopt, "Failed to create key"},
        {"wrong key", good, other_key, "Decryption failed"},
        {"nonce altered", flip_byte(good, 0), key, "Decryption failed"},
        {"ciphertext altered", flip_byte(good, 12), key, "Decryption failed"},
        {"tag altered", flip_byte(good, 12 + 11 + 15), key, "Decryption failed"},
        {"tag cut off", testing::encode_base64(decode_base64_strict(good)->substr(0, 12 + 11 + 15)), key,
         "Decryption failed"},
        {"invalid byte", seal_legacy_secret("\xff\xfe", key, nonce_a), key, "Invalid UTF-8"},
        {"surrogate", seal_legacy_secret("a\xed\xa0\x80", key, nonce_a), key, "Invalid UTF-8"},
        {"overlong slash", seal_legacy_secret("\xc0\xaf", key, nonce_a), key, "Invalid UTF-8"},
        {"above U+10FFFF", seal_legacy_secret("\xf4\x90\x80\x80", key, nonce_a), key, "Invalid UTF-8"},
        {"truncated sequence", seal_legacy_secret("key\xe4\xb8", key, nonce_a), key, "Invalid UTF-8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_of(c.text, c.key), c.error) << c.name;
    }
}

TEST(Base64Strict, AcceptsCanonicalPaddedText) {
    // The three zero bytes need an explicit length, as a literal would stop at the first NUL.
    // "+/+/" covers the two symbols that the URL-safe alphabet replaces.
    const std::pair<const char*, std::string> cases[] = {
        {"", ""}, {"QQ==", "A"}, {"QUI=", "AB"}, {"QUJD", "ABC"}, {"+/+/", "\xfb\xff\xbf"}, {"AAAA", std::string(3, '\0')},
    };
    for (const auto& [text, bytes] : cases) {
        EXPECT_EQ(decode_base64_strict(text), bytes) << text;
    }
}

TEST(Base64Strict, RefusesEverythingElse) {
    // Each byte string has exactly one accepted text. "QQ==" is "A", where the second Q (16,
    // binary 010000) leaves its four unused bits zero. R is 17, binary 010001, so "QR==" would
    // give the same byte with a stray bit set and is refused. Likewise the J in "QUJ=" sets one of
    // two unused bits.
    for (const char* text : {
             "QQ",         // padding missing
             "QUI",        // padding missing
             "QQ=",        // padding short
             "QQ===",      // padding long
             "Q===",       // one symbol cannot carry a byte
             "QR==",       // unused bits set
             "QUJ=",       // unused bits set
             "QQ==QUJD",   // padding in the middle
             "=QUJ",       // padding first
             "QU I=",      // blank inside
             " QUI=",      // blank before
             "QUI= ",      // blank after
             "QUI=\n",     // line break after
             "QUJD\r\nQUJD",
             "-_-_",       // URL-safe alphabet
             "QUJ\xc3\xa4",  // non-ASCII
             "QUJ.",
         }) {
        EXPECT_EQ(decode_base64_strict(text), std::nullopt) << text;
    }
}

TEST(LegacySecretKeySetting, ParsesExactlySixtyFourHexDigits) {
    EXPECT_EQ(parse_legacy_secret_key(testing::test_legacy_key_hex), test_legacy_key());
    // The same key in capital letters; the case of the digits does not matter.
    EXPECT_EQ(parse_legacy_secret_key("00067880F5E256C7C47EEF1BB4E86325E82DCEBCDFAD870F21490F3DAED05397"),
              test_legacy_key());
    const std::string hex(testing::test_legacy_key_hex);
    // Some entries have the wrong length (0, 63, 65 or 32). The others are 64 characters long but
    // contain an "x", a blank, a line break or a "g", so counting characters is not enough.
    for (const std::string& bad : {std::string(), hex.substr(1), hex + "0", "0x" + hex.substr(2), " " + hex.substr(1),
                                  hex.substr(0, 63) + "\n", hex.substr(0, 63) + "g", hex.substr(0, 32)}) {
        EXPECT_EQ(parse_legacy_secret_key(bad), std::nullopt) << bad;
    }
}

class LegacySecretKeyEnvironment : public ::testing::Test {
protected:
    // Runs before entry_ is destroyed. Without it the environment could keep a pointer into freed
    // memory, and a leftover value would reach later tests.
    void TearDown() override { ::unsetenv(legacy_secret_key_variable); }

    // An entry the test owns, as the ones a process begins with are: its bytes can be seen
    // after the variable is gone.
    char* put(const std::string& value) {
        // putenv stores the pointer without copying, so entry_ itself becomes part of the
        // environment. Assigning it again can move or overwrite that memory, so the earlier entry
        // must have been taken out before the next put().
        entry_ = std::string(legacy_secret_key_variable) + "=" + value;
        ::putenv(entry_.data());
        // Points at the first byte of the value, and is good only until entry_ is assigned again
        // or destroyed.
        return entry_.data() + entry_.find('=') + 1;
    }

private:
    std::string entry_;
};

// The key the held value gives for one use.
std::optional<LegacySecretKey> held_key(const HeldLegacySecretKey& held) {
    // Stays nullopt unless the callback is handed a key, which is how the test sees that let_go
    // worked.
    std::optional<LegacySecretKey> copy;
    held.with_copy([&](const std::optional<LegacySecretKey>& key) { copy = key; });
    return copy;
}

std::vector<std::string> entries_of(const HeldLegacySecretKey& held) {
    std::vector<std::string> entries;
    // Builds a std::string from each pointer, so the result does not depend on memory lent for the
    // callback.
    held.with_environment_entries([&](std::span<const char* const> given) { entries.assign(given.begin(), given.end()); });
    return entries;
}

TEST_F(LegacySecretKeyEnvironment, TheKeyIsTakenOutOfTheEnvironment) {
    // A known secret sealed with the expected key: decrypting it later proves that the right key
    // was taken.
    const auto sealed = seal_legacy_secret("sk-from-env", test_legacy_key(), nonce_a);

    const char* value = put(std::string(testing::test_legacy_key_hex));
    const auto key = take_legacy_secret_key();
    ASSERT_TRUE(key);
    EXPECT_EQ(legacy_secret_decrypt(sealed, held_key(*key)).value(), "sk-from-env");
    EXPECT_EQ(std::getenv(legacy_secret_key_variable), nullptr) << "no program started from here inherits it";
    // Reads the 64 bytes through the saved pointer with an explicit length, as a C string would
    // end at the first wiped byte. entry_ still owns them after the variable is gone.
    EXPECT_EQ(std::string_view(value, testing::test_legacy_key_hex.size()),
              std::string(testing::test_legacy_key_hex.size(), '\0'))
        << "its bytes are gone too";
    EXPECT_EQ(take_legacy_secret_key(), nullptr) << "taken once";

    put("not a key");
    EXPECT_EQ(take_legacy_secret_key(), nullptr);
    EXPECT_EQ(std::getenv(legacy_secret_key_variable), nullptr) << "a malformed value goes as well";
}

// An environment may name the variable twice (a launcher that appends to what it was given):
// the second entry's bytes would otherwise stay in the block /proc/<pid>/environ shows.
TEST_F(LegacySecretKeyEnvironment, EveryEntryOfTheVariableIsWiped) {
    std::string other_hex(testing::test_legacy_key_hex);
    // Changes the first digit to one it surely was not, still valid hex, so the two entries hold
    // different keys and the test can tell which was used.
    other_hex[0] = other_hex[0] == 'f' ? 'e' : 'f';
    const std::string name(legacy_secret_key_variable);
    std::string first = name + "=" + std::string(testing::test_legacy_key_hex);
    std::string kept = "ZARVI_KEPT=1";
    std::string second = name + "=" + other_hex;
    // Starts with the variable's name but goes on before the "=", so matching on the name alone
    // would wipe it wrongly.
    std::string longer_name = name + "_FILE=/kept";
    // Points into the strings' own buffers, so wiping shows up in them. The closing null pointer
    // marks the end, as environ requires.
    std::vector<char*> block = {first.data(), kept.data(), second.data(), longer_name.data(), nullptr};
    // Nothing may return early until environ is restored, or it would point at a destroyed vector;
    // the assertions therefore wait until after that.
    char** const was = environ;
    environ = block.data();
    const auto key = take_legacy_secret_key();
    std::vector<std::string> left;
    // Copies what is left while the replaced environment is still in force.
    for (char** entry = environ; *entry != nullptr; ++entry) left.emplace_back(*entry);
    environ = was;

    ASSERT_TRUE(key);
    EXPECT_EQ(held_key(*key), test_legacy_key()) << "the first entry's value, as getenv reads it";
    const std::string wiped(testing::test_legacy_key_hex.size(), '\0');
    // The string keeps its size when its bytes are zeroed, so the value part is compared with 64
    // NULs.
    EXPECT_EQ(first.substr(name.size() + 1), wiped);
    EXPECT_EQ(second.substr(name.size() + 1), wiped) << "the second entry keeps no byte of its value";
    EXPECT_EQ(left, (std::vector<std::string>{kept, longer_name}));
}

TEST(HeldLegacySecretKey, GivesTheKeyAndTheEntryThatHandsItOnUntilLetGo) {
    HeldLegacySecretKey held(test_legacy_key());
    EXPECT_EQ(held_key(held), test_legacy_key());
    EXPECT_EQ(held_key(held), test_legacy_key()) << "as often as asked";

    const auto entries = entries_of(held);
    ASSERT_EQ(entries.size(), 1u);
    const std::string prefix = std::string(legacy_secret_key_variable) + "=";
    // Must hold before the next line cuts the prefix off, as substr throws when the entry is
    // shorter than that.
    ASSERT_TRUE(entries[0].starts_with(prefix)) << "the variable a start takes the key from";
    // The entry has the key as hex that parses back to the same bytes, so a program given it can
    // take the key in the same way.
    EXPECT_EQ(parse_legacy_secret_key(std::string_view(entries[0]).substr(prefix.size())), test_legacy_key());

    held.let_go();
    EXPECT_EQ(held_key(held), std::nullopt);
    EXPECT_TRUE(entries_of(held).empty()) << "nothing to hand on";
}

}  // namespace
}  // namespace zarvi
