/*
 * Builds small asset tables in memory from Brotli streams and checks what is served from them. The
 * fixture compresses the files, has lay_out_asset_slots place their keys and exposes a table whose
 * entries point into the fixture's own strings, so it must outlive every lookup. Requests through
 * serve_asset cover the fallback between pages, the MIME type and the policy added to pages, while
 * the policy and percent-decoding helpers are also called directly. An entry whose stream does not
 * decode, or decodes to more than its recorded size, counts as missing.
 */
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "platform/shell/embedded_assets.hpp"

namespace zarvi::platform {
namespace {

std::string compress(const std::string& plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written, so the
    // resize below is needed to cut off the unused tail.
    std::size_t size = out.size();
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is reported and
    // the function carries on.
    EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                      reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// A table laid out the way the build tool lays it out.
class AssetTableFixture {
public:
    struct File {
        std::string key;
        std::string mime;
        std::string plain;
        std::string stored;  // empty: the compressed plain text
    };

    explicit AssetTableFixture(std::vector<File> files, std::vector<std::string_view> hashes = {})
        : files_(std::move(files)), hashes_(std::move(hashes)) {
        // Every stored string must be final before the next loop, which puts raw pointers to those
        // bytes into the entries; changing files_ afterwards could leave them dangling.
        for (File& f : files_) {
            if (f.stored.empty()) f.stored = compress(f.plain);
        }
        // Filled in step with entries_, so a position in one list means the same file in the other
        // when the slots are laid out.
        std::vector<std::string_view> keys;
        for (const File& f : files_) {
            entries_.push_back({f.key, f.mime,
                                {reinterpret_cast<const std::uint8_t*>(f.stored.data()), f.stored.size()},
                                f.plain.size()});
            keys.push_back(f.key);
        }
        slots_ = lay_out_asset_slots(keys);
        table_ = {entries_, slots_, hashes_};
    }

    [[nodiscard]] const EmbeddedAssetTable& table() const { return table_; }

private:
    std::vector<File> files_;
    std::vector<std::string_view> hashes_;
    std::vector<EmbeddedAsset> entries_;
    std::vector<std::uint16_t> slots_;
    EmbeddedAssetTable table_;
};

// Has no script-src and no closing semicolon, so a served page must gain both a separator and a
// whole new directive.
constexpr std::string_view policy =
    "default-src 'self' customprotocol: asset:; connect-src ipc: http://ipc.localhost; "
    "img-src 'self' asset: http://asset.localhost data:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; media-src 'self' data: blob:";

// The returned temporary is built directly in the caller's variable. A copy of a fixture would
// have entries that still point into the strings of its source.
AssetTableFixture sample_site() {
    return AssetTableFixture(
        {
            {"/index.html", "text/html", "<html>page</html>", ""},
            {"/assets/index-abc.js", "text/javascript", "console.log(1)", ""},
            {"/assets/index-abc.css", "text/css", "body{}", ""},
            {"/assets/a b.js", "text/javascript", "spaced()", ""},
            {"/guide.html", "text/html", "<html>guide</html>", ""},
            {"/docs/index.html", "text/html", "<html>docs</html>", ""},
            {"/broken.js", "text/javascript", "never decoded", "not a brotli stream"},
        },
        {"'sha256-one'", "'sha256-two'"});
}

TEST(EmbeddedAssets, RequestPathsResolveThroughTheFallbackChain) {
    const auto site = sample_site();
    struct Case {
        std::string_view path;
        std::string_view key;
    };
    // Escapes are decoded and a trailing slash is ignored before the search. "/docs", for example,
    // matches no key and there is no "/docs.html", so "/docs/index.html" answers; when nothing
    // fits, the main page does.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/settings", "/index.html"},  // no such file, page, or folder page
        {"/assets/index-abc.js", "/assets/index-abc.js"},
        {"/assets/index-abc.js/", "/assets/index-abc.js"},
        {"/assets/a%20b.js", "/assets/a b.js"},
        {"/guide", "/guide.html"},
        {"/docs", "/docs/index.html"},
        {"/docs/", "/docs/index.html"},
        {"/assets/missing.css", "/index.html"},  // a missing script or style gets the page
        {"/broken.js", "/index.html"},           // a stream that does not decode counts as missing
    };
    for (const Case& c : cases) {
        auto response = serve_asset(site.table(), c.path, policy);
        ASSERT_TRUE(response) << c.path;
        // The response's key names the entry that was served, not the path that was asked for,
        // which makes the fallback visible.
        EXPECT_EQ(response->key, c.key) << c.path;
    }
}

TEST(EmbeddedAssets, ServesPlainBytesAndMimeType) {
    const auto site = sample_site();
    auto script = serve_asset(site.table(), "/assets/index-abc.js", policy);
    ASSERT_TRUE(script);
    EXPECT_EQ(script->body, "console.log(1)");
    EXPECT_EQ(script->mime_type, "text/javascript");
    EXPECT_FALSE(script->content_security_policy) << "only pages carry a policy";
    auto style = serve_asset(site.table(), "/assets/index-abc.css", policy);
    ASSERT_TRUE(style);
    EXPECT_FALSE(style->content_security_policy);
}

TEST(EmbeddedAssets, PagesCarryThePolicyWithSelfNoncesAndScriptHashes) {
    const auto site = sample_site();
    const std::vector<std::string> nonces = {"'nonce-123'"};
    auto page = serve_asset(site.table(), "/", policy, nonces);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->body, "<html>page</html>");
    ASSERT_TRUE(page->content_security_policy);
    // The new directive lists 'self', then the nonces passed with the request, then the table's
    // script hashes; the given policy stays unchanged in front.
    EXPECT_EQ(*page->content_security_policy,
              std::string(policy) + "; script-src 'self' 'nonce-123' 'sha256-one' 'sha256-two'");
}

TEST(EmbeddedAssets, ExistingScriptDirectiveIsCompletedNotDuplicated) {
    const std::vector<std::string> sources = {"'sha256-x'"};
    // The new source joins the existing directive and 'self' is not repeated. Separators are
    // evened out: ";img-src" comes back as "; img-src".
    EXPECT_EQ(with_script_sources("default-src 'none'; script-src 'self' blob:;img-src data:", sources),
              "default-src 'none'; script-src 'self' blob: 'sha256-x'; img-src data:");
    // A directive without 'self' gains it, after the sources already there.
    EXPECT_EQ(with_script_sources("script-src blob:", sources), "script-src blob: 'self' 'sha256-x'");
    EXPECT_EQ(with_script_sources("", {}), "script-src 'self'");
}

TEST(EmbeddedAssets, UnknownKeysAndUndecodableStreamsAreMissing) {
    const auto site = sample_site();
    // get looks up one exact key without any fallback, whereas serve_asset would answer an unknown
    // path with the main page.
    EXPECT_FALSE(site.table().get("/nope.js"));
    EXPECT_FALSE(site.table().get("/broken.js"));
    EXPECT_EQ(site.table().get("/guide.html").value(), "<html>guide</html>");

    std::vector<std::string> seen;
    site.table().for_each([&](std::string_view key, const std::string&) { seen.emplace_back(key); });
    EXPECT_EQ(seen.size(), 6U) << "every entry but the broken one";
}

TEST(EmbeddedAssets, AStreamLongerThanItsRecordedSizeIsRefused) {
    // The recorded size is that of "short", 5 bytes, while the stored stream decodes to 25.
    AssetTableFixture site({{"/index.html", "text/html", "short", compress("much longer than recorded")}});
    EXPECT_FALSE(site.table().get("/index.html"));
    EXPECT_FALSE(serve_asset(site.table(), "/", policy)) << "nothing left to serve";
}

TEST(EmbeddedAssets, PercentDecodingKeepsMalformedEscapes) {
    EXPECT_EQ(percent_decode("a%2Fb%20c"), "a/b c");
    // The three escapes are the UTF-8 bytes of a single character, so decoding works byte by byte.
    EXPECT_EQ(percent_decode("%E4%BD%A0"), "你");
    EXPECT_EQ(percent_decode("100%"), "100%");
    // "%zz" has no hex digits and "%4" ends too early, so both are copied through as they stand.
    EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

}  // namespace
}  // namespace zarvi::platform
