/*
 * Checks that secrets are replaced by [REDACTED] in the three parts of a provider test result: the
 * raw response, the request payload and the error text. Each test fills a result, redacts it in
 * place and compares what is left. The JSON comparisons reach object keys and nested values as
 * well as plain strings.
 */
#include <gtest/gtest.h>

#include "engine/ai/provider_test_result.hpp"
#include "support/repeat.hpp"

namespace zarvi {
namespace {

using nlohmann::json;
using testing::repeat;

TEST(RedactTestResult, BothFormsOfTheProviderKey) {
    ProviderTestResult result;
    result.raw_response = json::parse(R"({"error":{"message":"bad key k1","k1":[1,"k1x"]}})");
    result.request_payload = json::parse(R"({"url":"http://h/?key=k1"})");
    result.error = "bad key k1";
    // The key carries a trailing blank that the texts lack, so the form without it has to match
    // too. A match inside a longer string counts: "k1x" becomes "[REDACTED]x".
    redact_key_in_test_result(result, ApiKey("k1 "));
    EXPECT_EQ(*result.raw_response,
              json::parse(R"({"error":{"message":"bad key [REDACTED]","[REDACTED]":[1,"[REDACTED]x"]}})"));
    EXPECT_EQ(*result.request_payload, json::parse(R"({"url":"http://h/?key=[REDACTED]"})"));
    EXPECT_EQ(result.error, "bad key [REDACTED]");

    ProviderTestResult untouched;
    untouched.request_payload = json::parse(R"({"model":""})");
    redact_key_in_test_result(untouched, ApiKey());
    EXPECT_EQ(*untouched.request_payload, json::parse(R"({"model":""})"));
}

TEST(RedactTestResult, RedactsResponsePayloadAndErrorWithoutCut) {
    ProviderTestResult result;
    result.raw_response = json::parse(R"({"echo": "key=sk-1"})");
    result.request_payload = json::parse(R"({"headers": {"authorization": "Bearer sk-1"}})");
    result.error = repeat("e", 600) + "sk-1";
    redact_test_result(result, "sk-1");
    EXPECT_EQ((*result.raw_response)["echo"], "key=[REDACTED]");
    EXPECT_EQ((*result.request_payload)["headers"]["authorization"], "Bearer [REDACTED]");
    EXPECT_EQ(*result.error, repeat("e", 600) + "[REDACTED]");
}

TEST(RedactTestResult, EmptySecretLeavesEverythingAlone) {
    ProviderTestResult result;
    result.raw_response = json::parse(R"({"a": ""})");
    result.request_payload = json::parse(R"(["", "x"])");
    result.error = "";
    // Copied before the call, since redaction changes the result itself.
    const auto raw = *result.raw_response;
    const auto payload = *result.request_payload;
    redact_test_result(result, "");
    EXPECT_EQ(*result.raw_response, raw);
    EXPECT_EQ(*result.request_payload, payload);
    EXPECT_EQ(*result.error, "");
}

TEST(RedactTestResult, SeveralSecrets) {
    ProviderTestResult result;
    result.error = "a: ' k1 ' b: k1";
    result.raw_response = json::parse(R"({" k1 ": "k1"})");
    // The longer secret contains the shorter. If k1 were replaced first, ' k1 ' would end as '
    // [REDACTED] ' with its blanks left over.
    redact_test_result(result, {" k1 ", "k1"});
    EXPECT_EQ(*result.error, "a: '[REDACTED]' b: [REDACTED]");
    EXPECT_EQ(*result.raw_response, json::parse(R"({"[REDACTED]": "[REDACTED]"})"));
}

}  // namespace
}  // namespace zarvi
