/*
 * Pins the text status_text builds: the code followed by its reason phrase, or by a fixed
 * placeholder when the code has none, as with 299 and 599.
 */
#include <gtest/gtest.h>

#include "engine/ai/http_status.hpp"

namespace zarvi::http {
namespace {

TEST(HttpStatusTest, ReasonPhrases) {
    EXPECT_EQ(status_text(200), "200 OK");
    EXPECT_EQ(status_text(401), "401 Unauthorized");
    EXPECT_EQ(status_text(413), "413 Content Too Large");
    EXPECT_EQ(status_text(429), "429 Too Many Requests");
    EXPECT_EQ(status_text(500), "500 Internal Server Error");
    EXPECT_EQ(status_text(511), "511 Network Authentication Required");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
    EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace zarvi::http
