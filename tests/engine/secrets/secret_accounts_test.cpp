/*
 * Checks that account names for stored secrets are a fixed prefix, one for translation and one for
 * speech, followed by the profile id without its surrounding Unicode white space.
 */
#include <gtest/gtest.h>

#include "engine/secrets/secret_accounts.hpp"

namespace zarvi {
namespace {

TEST(SecretAccounts, PrefixTheTrimmedProfileId) {
    struct Case {
        const char* id;
        const char* translation;
        const char* speech;
    };
    // Blanks inside an id and the case of its letters are kept. An id of nothing but blanks is not
    // refused: it gives the bare prefix, the same account as an empty id.
    const Case cases[] = {
        {"openai", "translation-provider:openai", "speech-provider:openai"},
        {" openai ", "translation-provider:openai", "speech-provider:openai"},
        {"\t\r\nxiaomi\n", "translation-provider:xiaomi", "speech-provider:xiaomi"},
        // Unicode white space: no-break space, ideographic space, line separator, next line.
        {"\u00a0my provider\u3000", "translation-provider:my provider", "speech-provider:my provider"},
        {"\u2028\u0085id\u2003", "translation-provider:id", "speech-provider:id"},
        // Not white space: zero-width space and byte-order mark stay.
        {"\u200bid\ufeff", "translation-provider:\u200bid\ufeff", "speech-provider:\u200bid\ufeff"},
        {"Case:Kept/Ü", "translation-provider:Case:Kept/Ü", "speech-provider:Case:Kept/Ü"},
        {"", "translation-provider:", "speech-provider:"},
        {"   ", "translation-provider:", "speech-provider:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(translation_secret_account(c.id), c.translation) << c.id;
        EXPECT_EQ(speech_secret_account(c.id), c.speech) << c.id;
    }
}

}  // namespace
}  // namespace zarvi
