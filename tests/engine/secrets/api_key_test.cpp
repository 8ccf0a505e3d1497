#include <string>

#include <gtest/gtest.h>

#include "engine/secrets/api_key.hpp"

namespace zarvi {
namespace {

TEST(ApiKeyTest, SentTrimmedAndKeptAsStored) {
    struct Case {
        std::string stored;
        std::string sent;
    };
    const Case cases[] = {
        {"sk-1", "sk-1"},
        {" sk-1 \n", "sk-1"},
        {"\u3000sk 1\u00a0", "sk 1"},  // Unicode blanks at the ends, the inner one kept
        {"   ", ""},                   // a key of blanks sends nothing, but is still stored
        {"", ""},
    };
    for (const auto& c : cases) {
        const ApiKey key(c.stored);
        EXPECT_EQ(key.sent(), c.sent) << '"' << c.stored << '"';
        EXPECT_EQ(key.stored(), c.stored);
    }
    EXPECT_EQ(ApiKey(), ApiKey(""));
}

}  // namespace
}  // namespace zarvi
