#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/util/url.hpp"

namespace zarvi::url {
namespace {

struct ParseCase {
    const char* input;
    const char* href;  // nullptr: not an absolute URL
    const char* host;  // nullptr: no host
};

// Failure messages show the input, not the struct's bytes.
void PrintTo(const ParseCase& c, std::ostream* out) { *out << '"' << c.input << '"'; }

// The case's place in the table and its input in letters, digits and underscores: the name
// ctest lists ("Table/UrlParseTest.ParsesLikeABrowser/3_http___127_1_8080_x").
std::string case_name(const ::testing::TestParamInfo<ParseCase>& info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char c : std::string_view(info.param.input)) {
        name += std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
    }
    return name;
}

class UrlParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseTest, ParsesLikeABrowser) {
    const auto& c = GetParam();
    const auto url = Url::parse(c.input);
    if (c.href == nullptr) {
        EXPECT_FALSE(url.has_value()) << url->str();
        return;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->str(), c.href);
    // Printing is stable: the printed text parses back to itself.
    const auto again = Url::parse(url->str());
    ASSERT_TRUE(again.has_value()) << url->str();
    EXPECT_EQ(again->str(), c.href);
    EXPECT_EQ(again->host(), url->host());
    if (c.host == nullptr) {
        EXPECT_FALSE(url->host().has_value());
    } else {
        EXPECT_EQ(url->host(), c.host);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlParseTest,
    ::testing::Values(
        // scheme and host lower-cased, empty path of a special URL written as "/"
        ParseCase{"HTTPS://API.Example.COM", "https://api.example.com/", "api.example.com"},
        ParseCase{"http://LOCALHOST:11434/api/chat", "http://localhost:11434/api/chat", "localhost"},
        // surrounding blanks and control characters go, tabs and line breaks inside too
        ParseCase{"  http://local\thost/a\nb  ", "http://localhost/ab", "localhost"},
        // IPv4 number forms
        ParseCase{"http://127.1:8080/x", "http://127.0.0.1:8080/x", "127.0.0.1"},
        ParseCase{"http://0x7f.1/", "http://127.0.0.1/", "127.0.0.1"},
        ParseCase{"http://2130706433/", "http://127.0.0.1/", "127.0.0.1"},
        ParseCase{"http://0177.0.0.1/", "http://127.0.0.1/", "127.0.0.1"},
        ParseCase{"http://127.0.0.1./", "http://127.0.0.1/", "127.0.0.1"},
        ParseCase{"http://%31%32%37.0.0.1/", "http://127.0.0.1/", "127.0.0.1"},
        ParseCase{"http://999.1.1.1/", nullptr, nullptr},
        ParseCase{"http://1.2.3.4.5/", nullptr, nullptr},
        ParseCase{"http://08.1.1.1/", nullptr, nullptr},
        ParseCase{"http://1.2.3.foo/", "http://1.2.3.foo/", "1.2.3.foo"},
        // IPv6: canonical form, brackets kept in the host text
        ParseCase{"http://[0:0:0:0:0:0:0:1]:8080/", "http://[::1]:8080/", "[::1]"},
        ParseCase{"http://[::FFFF:1.2.3.4]/", "http://[::ffff:102:304]/", "[::ffff:102:304]"},
        ParseCase{"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]"},
        ParseCase{"http://[::1/", nullptr, nullptr},
        ParseCase{"http://[fe80::1%25eth0]/", nullptr, nullptr},
        // default ports dropped, bad ports refused
        ParseCase{"https://example.com:443/v1", "https://example.com/v1", "example.com"},
        ParseCase{"http://example.com:80", "http://example.com/", "example.com"},
        ParseCase{"http://example.com:/", "http://example.com/", "example.com"},
        ParseCase{"http://example.com:65536/", nullptr, nullptr},
        ParseCase{"http://example.com:8a/", nullptr, nullptr},
        // special URLs: any run of slashes or backslashes before the host, "\" as "/"
        ParseCase{"http:example.com/a", "http://example.com/a", "example.com"},
        ParseCase{"https:\\\\example.com\\a\\b", "https://example.com/a/b", "example.com"},
        ParseCase{"http://", nullptr, nullptr},
        ParseCase{"http://user@/x", nullptr, nullptr},
        ParseCase{"http://exa mple.com/", nullptr, nullptr},
        // dot segments, percent-encoding of the path, query and fragment kept
        ParseCase{"http://h/a/./b/../c", "http://h/a/c", "h"},
        ParseCase{"http://h/a b/{x}?q=1 2#frag ment", "http://h/a%20b/%7Bx%7D?q=1%202#frag%20ment", "h"},
        ParseCase{"https://user:pa ss@h/", "https://user:pa%20ss@h/", "h"},
        // non-special schemes keep their host as written
        ParseCase{"wss://localhost/socket", "wss://localhost/socket", "localhost"},
        ParseCase{"foo://Host/p", "foo://Host/p", "Host"},
        ParseCase{"foo://a%b/p", "foo://a%b/p", "a%b"},
        ParseCase{"foo://h%25x:7/", "foo://h%25x:7/", "h%25x"},
        ParseCase{"foo://us er:p%w@h/a/../b?q=%#f%", "foo://us%20er:p%w@h/b?q=%#f%", "h"},
        ParseCase{"foo://h", "foo://h/", "h"},
        ParseCase{"foo://h?q", "foo://h/?q", "h"},
        // no host: opaque paths and host-less paths
        ParseCase{"localhost:11434", "localhost:11434", nullptr},
        ParseCase{"mailto:someone@example.com", "mailto:someone@example.com", nullptr},
        ParseCase{"foo:/a/../b", "foo:/b", nullptr},
        // a host-less path that begins with "//" is printed behind "/." so that it stays a path
        ParseCase{"foo:/.//p", "foo:/.//p", nullptr},
        ParseCase{"foo:/..//p/q", "foo:/.//p/q", nullptr},
        ParseCase{"foo:/a/..//x", "foo:/.//x", nullptr},
        ParseCase{"file:///C:/data", "file:///C:/data", ""},
        ParseCase{"file://localhost/etc", "file:///etc", ""},
        // not absolute
        ParseCase{"127.0.0.1:11434", nullptr, nullptr},
        ParseCase{"/v1/chat/completions", nullptr, nullptr},
        ParseCase{"", nullptr, nullptr},
        ParseCase{"://x", nullptr, nullptr}),
    case_name);

TEST(UrlTest, OpaqueUrlsCannotBeABase) {
    EXPECT_TRUE(Url::parse("localhost:11434")->cannot_be_a_base());
    EXPECT_TRUE(Url::parse("mailto:x")->cannot_be_a_base());
    EXPECT_FALSE(Url::parse("foo:/x")->cannot_be_a_base());
    EXPECT_FALSE(Url::parse("http://h")->cannot_be_a_base());
    auto opaque = *Url::parse("mailto:x");
    EXPECT_FALSE(opaque.set_path("/y"));
}

// The spaces that end an opaque path read back only while a query or a fragment follows.
TEST(UrlTest, AnOpaquePathLosesItsTrailingSpacesWithItsLastQueryOrFragment) {
    auto url = *Url::parse("mailto:a b  ?q#f");
    EXPECT_EQ(url.str(), "mailto:a b  ?q#f");
    url.set_query(std::nullopt);
    EXPECT_EQ(url.str(), "mailto:a b  #f") << "a fragment still follows";
    url.set_fragment(std::nullopt);
    EXPECT_EQ(url.str(), "mailto:a b");
    EXPECT_EQ(Url::parse(url.str())->str(), url.str());

    auto only_query = *Url::parse("hs:@/A7%01 ?%01");
    only_query.set_query(std::nullopt);
    EXPECT_EQ(only_query.str(), "hs:@/A7%01");
}

TEST(UrlTest, PartsAndSegments) {
    const auto url = *Url::parse("https://h:8443//v1//models/?a=1#top");
    EXPECT_EQ(url.scheme(), "https");
    EXPECT_EQ(url.port(), 8443);
    EXPECT_EQ(url.path(), "//v1//models/");
    EXPECT_EQ(url.query(), "a=1");
    EXPECT_EQ(url.fragment(), "top");
    EXPECT_EQ(url.path_segments(), (std::vector<std::string>{"v1", "models"}));
    EXPECT_FALSE(Url::parse("http://h")->query().has_value());
}

TEST(UrlTest, SetPathClearQueryAndAppendPair) {
    auto url = *Url::parse("https://user:pw@api.example.com:8443/v1/chat/completions?x=1#f");
    url.set_query(std::nullopt);
    url.set_fragment(std::nullopt);
    ASSERT_TRUE(url.set_path("/v1/models"));
    EXPECT_EQ(url.str(), "https://user:pw@api.example.com:8443/v1/models");
    url.append_query_pair("limit", "1000");
    EXPECT_EQ(url.str(), "https://user:pw@api.example.com:8443/v1/models?limit=1000");
    url.append_query_pair("q", "a b&c");
    EXPECT_EQ(url.str(), "https://user:pw@api.example.com:8443/v1/models?limit=1000&q=a+b%26c");

    auto root = *Url::parse("http://h/x");
    root.set_path("");
    EXPECT_EQ(root.str(), "http://h/");
}

TEST(UrlTest, ASetPathReadsAsAParsedOneAndPrintsAsItReadsBack) {
    struct Case {
        const char* url;
        const char* path;
        const char* href;
    };
    const Case cases[] = {
        {"http://h/x", "a/../b", "http://h/b"},
        {"http://h/x", "./x", "http://h/x"},
        {"http://h/x", "/a/./b/..", "http://h/a/"},
        {"http://h/x", "/..", "http://h/"},
        {"http://h/x", "\\a\\..\\b", "http://h/b"},  // a special URL's backslash is a slash
        {"foo://host/x", "/./x/..", "foo://host/"},
        {"foo://host/x", "a\\..", "foo://host/a\\.."},  // ... and only a special URL's
        {"foo:/x", "/.//a", "foo:/.//a"},
        {"foo:/x", "", "foo:"},
        {"file:///x", "/c/../d", "file:///d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " + " + c.path);
        auto url = *Url::parse(c.url);
        ASSERT_TRUE(url.set_path(c.path));
        EXPECT_EQ(url.str(), c.href);
        const auto again = Url::parse(url.str());
        ASSERT_TRUE(again.has_value());
        EXPECT_EQ(again->str(), url.str());
    }
}

TEST(UrlTest, CopiesAreIndependent) {
    auto a = *Url::parse("http://h/a");
    auto b = a;
    b.set_path("/b");
    EXPECT_EQ(a.str(), "http://h/a");
    EXPECT_EQ(b.str(), "http://h/b");
}

}  // namespace
}  // namespace zarvi::url
