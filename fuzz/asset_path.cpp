// The asset scheme's path lookup over a small table like the one the build generates
// (one entry's stream is damaged on purpose). The input is a request path, then after
// the first LF a page policy. Whatever is served is a table entry with its plain bytes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "platform/shell/embedded_assets.hpp"

namespace {

using zarvi::platform::EmbeddedAsset;
using zarvi::platform::EmbeddedAssetTable;

// Index i names the same asset in keys, mime_types, plain, streams and entries, so a new asset
// needs a value at the same place in each array.
struct Fixture {
    static constexpr std::array<std::string_view, 6> keys = {
        "/index.html", "/settings.html", "/assets/app-1a2b3c4d.js", "/assets/style.css", "/help/index.html",
        "/damaged.txt"};
    static constexpr std::array<std::string_view, 6> mime_types = {"text/html", "text/html", "text/javascript",
                                                                   "text/css",  "text/html", "text/plain"};
    static constexpr std::array<std::string_view, 1> script_hashes = {"'sha256-AAAA'"};

    std::array<std::string, 6> plain;
    std::array<std::vector<std::uint8_t>, 6> streams;
    std::vector<EmbeddedAsset> entries;
    std::vector<std::uint16_t> slots;
    EmbeddedAssetTable table;

    Fixture() {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            plain[i] = "<body of " + std::string(keys[i]) + ">";
            // The buffer starts at the encoder's worst-case size. The call then overwrites
            // out_size with the bytes really written, and the second resize trims the tail.
            std::size_t out_size = BrotliEncoderMaxCompressedSize(plain[i].size());
            streams[i].resize(out_size);
            BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain[i].size(),
                                  reinterpret_cast<const std::uint8_t*>(plain[i].data()), &out_size,
                                  streams[i].data());
            streams[i].resize(out_size);
        }
        // This must come before the entries are built. The last entry then carries these three
        // bytes while still declaring the 22 bytes of "<body of /damaged.txt>".
        streams.back().assign({0xff, 0x00, 0x13});  // not a brotli stream
        for (std::size_t i = 0; i < keys.size(); ++i) {
            entries.push_back(EmbeddedAsset{keys[i], mime_types[i], streams[i], plain[i].size()});
        }
        // Slots are laid out from keys alone, so entries must have been pushed in the same order.
        slots = zarvi::platform::lay_out_asset_slots(keys);
        table = EmbeddedAssetTable{entries, slots, script_hashes};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built on the first input and reused for the rest, so compression is paid for once per
    // process.
    static const Fixture fixture;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\n');
    // Without an LF, cut is npos and the whole input becomes the path. "/a\nb" gives the path "/a"
    // and the policy "b".
    const std::string_view path = input.substr(0, cut);
    // The npos case needs its own branch: npos + 1 wraps to 0, which would make the whole input
    // the policy as well.
    const std::string_view policy = cut == std::string_view::npos ? std::string_view{} : input.substr(cut + 1);

    (void)fixture.table.find(path);
    const std::array<std::string, 1> nonces = {"'nonce-x'"};
    auto response = zarvi::platform::serve_asset(fixture.table, path, policy, nonces);
    if (!response) std::abort();  // "/index.html" is always there to fall back on
    bool known = false;
    for (std::size_t i = 0; i < Fixture::keys.size(); ++i) {
        if (response->key != Fixture::keys[i]) continue;
        known = true;
        if (response->body != fixture.plain[i] || response->mime_type != Fixture::mime_types[i]) std::abort();
    }
    // A path that names the damaged entry must be answered with some other entry, since its stream
    // cannot yield the plain bytes.
    if (!known || response->key == "/damaged.txt") std::abort();
    // The two sides must agree: a page carries a content security policy, and a script, style
    // sheet or text file carries none.
    if (response->key.ends_with(".html") != response->content_security_policy.has_value()) std::abort();
    (void)zarvi::platform::with_script_sources(policy, nonces);
    return 0;
}
