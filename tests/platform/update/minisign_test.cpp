/*
 * Checks the reading of minisign public keys and signatures, and the rule for which URLs an update
 * may come from. Real key files are generated for the accepted case, so the parser is held to what
 * the tool writes; the refusals use fixed malformed texts.
 */
#include <gtest/gtest.h>

#include "platform/update/minisign.hpp"
#include "platform/update/update_manifest.hpp"
#include "support/temp_dir.hpp"
#include "support/update_fixture.hpp"

namespace zarvi::update {
namespace {

TEST(Minisign, ReadsThePublicKeyFileThatTheToolWrites) {
    zarvi::testing::TempDir dir;
    const auto keys = testing::MinisignKeys::generate(dir.path());
    const std::string base64 = keys.public_file_base64();
    // The whole file: its comment names the key id without leading zeros, so its length
    // varies with the key.
    const std::string file = testing::read_file(keys.public_file);
    // Padded Base64 turns each started group of 3 bytes into 4 characters: a file of 113 bytes
    // gives (113 + 2) / 3 * 4 = 152.
    EXPECT_EQ(base64.size(), (file.size() + 2) / 3 * 4);
    const auto key = parse_public_key_file_base64(base64);
    ASSERT_TRUE(key.has_value()) << key.error();

    // The tool names the key id in the comment: a little-endian number in hexadecimal,
    // without leading zeros.
    unsigned long long id = 0;
    // Walks from the last byte to the first, because in little-endian order byte 7 is the most
    // significant and has to be shifted furthest.
    for (int i = 7; i >= 0; --i) id = (id << 8) | key->key_id[static_cast<std::size_t>(i)];
    // Sixteen hexadecimal digits are the most a 64-bit id needs, plus the terminating zero.
    char id_hex[17] = {};
    std::snprintf(id_hex, sizeof id_hex, "%llX", id);
    // The leading space and the line end pin the whole id, so an id that matches only the tail of
    // a longer number does not pass.
    EXPECT_NE(file.find(std::string(" ") + id_hex + "\n"), std::string::npos) << file;

    // Everything after the comment line, which is the key line alone; both ways of reading must
    // yield the same key.
    const std::string key_line = file.substr(file.find('\n') + 1);
    const auto same = parse_public_key_line(key_line);
    ASSERT_TRUE(same.has_value());
    EXPECT_EQ(same->key, key->key);
}

TEST(Minisign, RefusesMalformedKeysAndSignatures) {
    for (const char* key : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK",  // just a comment line
                            "UldRTUE1VmQvNmlVUFRnbDF0bitMYzlhTjZXc3B1WUsrYkx1UmtVRkY4SE50dTBnY2FRRFR4U0M="}) {
        EXPECT_FALSE(parse_public_key_file_base64(key).has_value()) << key;
    }
    // In turn: no text, a comment line only, all four lines present but with undersized data, and
    // a first line without the usual prefix.
    for (const char* signature : {"", "untrusted comment: x\n", "untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n",
                                  "comment\nRUQ=\ntrusted comment: y\nAAAA\n"}) {
        EXPECT_FALSE(parse_signature(signature).has_value()) << signature;
    }
}

TEST(UpdateUrls, HttpsAnywherePlainHttpOnlyOnThisMachine) {
    struct Case {
        const char* url;
        bool allowed;
    };
    // The loopback cases cover the whole 127.x.x.x range, `localhost` and IPv6. The name
    // 127.example.com starts like a loopback address but is an ordinary host name, so a mere
    // prefix test on the text would wrongly let it through.
    const Case cases[] = {
        {"https://updates.example.com/p", true}, {"http://127.0.0.1:8080/p", true}, {"http://127.1.2.3/p", true},
        {"http://localhost/p", true},            {"http://[::1]:9/p", true},        {"http://example.com/p", false},
        {"http://127.example.com/p", false},     {"http://10.0.0.1/p", false},      {"ftp://127.0.0.1/p", false},
        {"file:///tmp/p", false},                {"not a url", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_allowed_update_url(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace zarvi::update
