/*
 * Checks the key and signature parsers against a key file the minisign tool has just written and
 * against broken input, and the update URL rule against a table. The key test takes one key along
 * two routes, the whole file in Base64 and the bare key line, and expects the same key from both.
 */
#include <gtest/gtest.h>

#include "services/update/minisign.hpp"
#include "services/update/update_manifest.hpp"
#include "support/temp_dir.hpp"
#include "update_fixture.hpp"

namespace zarvi::update {
namespace {

TEST(Minisign, ReadsThePublicKeyFileThatTheToolWrites) {
    zarvi::testing::TempDir dir;
    const auto keys = testing::MinisignKeys::generate(dir.path());
    const std::string base64 = keys.public_file_base64();
    // 152 Base64 characters stand for 112 to 114 bytes, the size of the two-line file.
    EXPECT_EQ(base64.size(), 152U);
    const auto key = parse_public_key_file_base64(base64);
    ASSERT_TRUE(key.has_value()) << key.error();

    // The key id is printed (in reverse byte order) in the file's comment.
    const std::string file = testing::read_file(keys.public_file);
    char id_hex[17] = {};
    // Each write puts two digits and a NUL that the next one overwrites; id bytes 01 02 ... 08
    // become 0807060504030201.
    for (int i = 0; i < 8; ++i) std::snprintf(id_hex + 2 * i, 3, "%02X", key->key_id[7 - i]);
    EXPECT_NE(file.find(id_hex), std::string::npos) << file;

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
    // The two four-line texts have Base64 fields far too short for a signature.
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
