/*
 * Runs two tables of optional addresses through is_local_base_url and validate_base_url, so a new
 * case is one more row. The first table pins which spellings count as local; the second pins which
 * addresses are accepted and which of two messages a rejected one carries. In the second, the
 * plain http rows that pass have loopback hosts like those in the first.
 */
#include <gtest/gtest.h>

#include "engine/provider_rules/provider_registry.hpp"

namespace zarvi {
namespace {

TEST(IsLocalBaseUrlTest, Table) {
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {"http://localhost:11434/api/chat", true},
        {"http://[::1]:8080/v1", true},
        {"http://[0:0:0:0:0:0:0:1]/", true},
        {"http://LOCALHOST/v1", true},
        {"http://127.1:8000", true},
        {"  http://127.0.0.1/  ", true},
        {"\u3000https://localhost\u3000", true},  // Unicode blanks are trimmed too
        {"https://localhost.", false},
        {"http://127.0.0.2/", false},
        {"http://localhost.example.com/", false},
        {"localhost:11434", false},  // scheme "localhost", no host
        {"127.0.0.1:11434", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [url, local] : cases) EXPECT_EQ(is_local_base_url(url), local) << url.value_or("<none>");
}

TEST(ValidateBaseUrlTest, Table) {
    const std::string bad_format = "API 地址格式无效";
    const std::string needs_https = "远程 API 地址必须使用 HTTPS";
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"  \t ", std::nullopt},
        {"https://api.example.com/v1", std::nullopt},
        {"HTTPS://API.EXAMPLE.COM", std::nullopt},
        {"http://localhost:11434/api/chat", std::nullopt},
        {"http://[::1]:1234", std::nullopt},
        {"http://192.168.1.20:11434/api/chat", needs_https},
        {"http://api.example.com/v1", needs_https},
        {"ws://localhost:8080", needs_https},
        {"ftp://localhost/", needs_https},
        {"localhost:11434", needs_https},
        {"127.0.0.1:11434", bad_format},
        {"https://", bad_format},
        {"https://exa mple.com", bad_format},
        {"just words", bad_format},
    };
    for (const auto& [url, error] : cases) {
        const auto result = validate_base_url(url);
        if (!error) {
            EXPECT_TRUE(result.has_value()) << url.value_or("<none>");
            continue;
        }
        // ASSERT ends the test here, because the next check reads an error that only a failed
        // result holds.
        ASSERT_FALSE(result.has_value()) << url.value_or("<none>");
        EXPECT_EQ(result.error(), (CommandError{"INVALID_PROVIDER_CONFIG", "errors.invalidProviderConfig", *error, false}))
            << *url;
    }
}

}  // namespace
}  // namespace zarvi
