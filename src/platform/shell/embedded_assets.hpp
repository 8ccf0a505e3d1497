#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarvi::platform {

// One file of the front end's build output, stored as a single brotli stream.
struct EmbeddedAsset {
    std::string_view key;        // "/index.html", "/assets/index-XXXXXXXX.js"
    std::string_view mime_type;  // "text/javascript"
    std::span<const std::uint8_t> compressed;
    std::size_t plain_size = 0;
};

// FNV-1a over the key. The build tool lays out the lookup slots with the same function.
constexpr std::uint64_t asset_key_hash(std::string_view key) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (char c : key) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

// The lookup slots for these keys, in the layout that EmbeddedAssetTable::find reads.
inline std::vector<std::uint16_t> lay_out_asset_slots(std::span<const std::string_view> keys) {
    std::size_t count = 2;
    while (count < keys.size() * 2) count *= 2;
    std::vector<std::uint16_t> slots(count, 0);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        std::size_t at = asset_key_hash(keys[i]) & (count - 1);
        while (slots[at] != 0) at = (at + 1) & (count - 1);
        slots[at] = static_cast<std::uint16_t>(i + 1);
    }
    return slots;
}

// The constant table generated when the program is built. `slots` is an open-addressing
// index (size a power of two, linear probing, entry index + 1, 0 for an empty slot);
// `script_hashes` holds one "'sha256-…'" source expression per script file.
struct EmbeddedAssetTable {
    std::span<const EmbeddedAsset> entries;
    std::span<const std::uint16_t> slots;
    std::span<const std::string_view> script_hashes;

    [[nodiscard]] const EmbeddedAsset* find(std::string_view key) const;
    // The file's plain bytes; empty when the key is unknown or its stream does not decode.
    [[nodiscard]] std::optional<std::string> get(std::string_view key) const;
    // Every key with its plain bytes (a stream that does not decode is skipped).
    void for_each(const std::function<void(std::string_view key, const std::string& bytes)>& visit) const;
    // The script sources the page's policy admits. Every script applies to every page,
    // so this is the same list for each page.
    [[nodiscard]] std::vector<std::string> hashes(std::string_view page_key) const;
};

// The table compiled from the front end's build output (generated source).
const EmbeddedAssetTable& frontend_assets();
// The 32 × 32 PNG that every window shows as its icon (generated source).
std::span<const std::uint8_t> window_icon_png();

struct AssetResponse {
    std::string key;
    std::string mime_type;
    std::string body;
    std::optional<std::string> content_security_policy;  // pages only
};

// Answers one request path of the asset scheme: the path without one trailing "/",
// percent-decoded, then "/path", "/path.html", "/path/index.html" and finally
// "/index.html". An HTML answer carries `policy` with its script directive completed by
// 'self', the nonces and the table's script hashes. Empty when nothing can be served.
std::optional<AssetResponse> serve_asset(const EmbeddedAssetTable& table, std::string_view request_path,
                                         std::string_view policy, std::span<const std::string> nonces = {});

// The policy with its `script-src` directive (created when missing) holding 'self'
// (unless present) followed by `sources`; the other directives stay as they are.
std::string with_script_sources(std::string_view policy, std::span<const std::string> sources);

// "%41" → "A"; a malformed escape stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace zarvi::platform
