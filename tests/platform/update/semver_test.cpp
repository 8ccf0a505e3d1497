/*
 * Checks that `SemVer::parse` takes only complete, well-formed versions and that the comparison
 * operators follow semantic-versioning precedence. The updater tests rest on the same ordering
 * when they decide which offers count as newer.
 */
#include <gtest/gtest.h>

#include "platform/update/semver.hpp"

namespace zarvi::update {
namespace {

// The largest accepted number is 18446744073709551615, the top of an unsigned 64-bit integer; one
// more must be refused rather than wrap to 0. Surrounding spaces, leading zeros and empty
// identifiers are refused as well.
TEST(SemVer, ParsesOnlyWholeValidVersions) {
    for (const char* valid : {"1.4.1", "0.0.0", "10.20.30", "1.4.2-beta.1", "1.0.0-alpha-a.b-c", "1.0.0+build.7",
                              "1.0.0-rc.1+sha.5114f85", "18446744073709551615.0.0"}) {
        EXPECT_TRUE(SemVer::parse(valid).has_value()) << valid;
    }
    for (const char* invalid : {"", "1", "1.4", "1.4.1.0", "v1.4.1", " 1.4.1", "1.4.1 ", "01.4.1", "1.04.1", "1.4.-1",
                                "1.4.1-", "1.4.1-01", "1.4.1-a..b", "1.4.1+", "1.4.1+a_b", "1.x.1",
                                "18446744073709551616.0.0"}) {
        EXPECT_FALSE(SemVer::parse(invalid).has_value()) << invalid;
    }
}

TEST(SemVer, OrdersByPrecedence) {
    // Each is lower than the next (the semver.org example and some of our own).
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                               "1.0.0-beta.11", "1.0.0-rc.1",    "1.0.0",            "1.0.1",      "1.4.1",
                               "1.4.10",       "1.10.0",        "2.0.0"};
    // Compares neighbours only, in both directions. The list includes pairs that plain text order
    // would get wrong, such as beta.2 before beta.11 and 1.4.10 before 1.10.0.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(*SemVer::parse(ascending[i]), *SemVer::parse(ascending[i + 1])) << ascending[i];
        EXPECT_GT(*SemVer::parse(ascending[i + 1]), *SemVer::parse(ascending[i])) << ascending[i];
    }
    EXPECT_EQ(*SemVer::parse("1.4.1+a"), *SemVer::parse("1.4.1+b")) << "build metadata takes no part";
}

}  // namespace
}  // namespace zarvi::update
