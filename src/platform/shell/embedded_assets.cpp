/*
 * Serves files out of a compiled-in table of brotli streams. serve_asset turns a request path into
 * candidate keys, looks each up in the hash index and decodes the first usable hit; an HTML hit
 * also gets a policy completed with nonces and script hashes. The table is only read and nothing
 * decoded is cached, so each request decompresses its file again into a string the caller owns.
 */
#include "platform/shell/embedded_assets.hpp"

#include <array>

#include <brotli/decode.h>

namespace zarvi::platform {
namespace {

std::optional<std::string> decompress(const EmbeddedAsset& asset) {
    std::string out(asset.plain_size, '\0');
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (state == nullptr) return std::nullopt;
    // The decoder moves these pointers and lowers these counts as it goes, so after the call they
    // tell how much input and room is left.
    const std::uint8_t* next_in = asset.compressed.data();
    std::size_t available_in = asset.compressed.size();
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data());
    std::size_t available_out = out.size();
    // The plain size is known, so one pass into a buffer of exactly that size decodes the
    // whole stream; a stream that wants more room or ends early is refused.
    BrotliDecoderResult result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                                               &next_out, nullptr);
    // A full buffer does not yet prove that the stream is longer: the decoder may still have to
    // reach its end mark. One spare byte settles it. With plain_size 10, a stream of 11 bytes
    // writes into the probe and is refused, while one of 10 leaves it untouched and can end in
    // success.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT && available_out == 0) {
        std::array<std::uint8_t, 1> probe{};
        std::uint8_t* probe_out = probe.data();
        std::size_t probe_available = probe.size();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &probe_available, &probe_out, nullptr);
        if (probe_available != probe.size()) result = BROTLI_DECODER_RESULT_ERROR;
    }
    BrotliDecoderDestroyInstance(state);
    // All three must hold: the stream ended, it filled the buffer (8 bytes for a plain_size of 10
    // leave 2 over) and no input trails behind it.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || available_out != 0 || available_in != 0) return std::nullopt;
    return out;
}

// The size test comes first, since the subtraction would wrap for a shorter text and substr would
// throw.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string_view trim_spaces(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\f");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\f");
    return s.substr(first, last - first + 1);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// The mask replaces a modulo and needs a power-of-two slot count; with 8 slots, probing goes from
// 7 on to 0. An empty slot ends the search because the layout would have put the key there, and
// the probe count ends it in a table without empty slots. Keys are compared in full, as different
// keys can share a slot.
const EmbeddedAsset* EmbeddedAssetTable::find(std::string_view key) const {
    if (slots.empty()) return nullptr;
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = asset_key_hash(key) & mask, probes = 0; probes < slots.size(); i = (i + 1) & mask, ++probes) {
        const std::uint16_t slot = slots[i];
        if (slot == 0) return nullptr;
        // Slots hold the index plus one, so slot value 1 means entries[0].
        const EmbeddedAsset& asset = entries[slot - 1];
        if (asset.key == key) return &asset;
    }
    return nullptr;
}

std::optional<std::string> EmbeddedAssetTable::get(std::string_view key) const {
    const EmbeddedAsset* asset = find(key);
    if (asset == nullptr) return std::nullopt;
    return decompress(*asset);
}

void EmbeddedAssetTable::for_each(
    const std::function<void(std::string_view key, const std::string& bytes)>& visit) const {
    for (const EmbeddedAsset& asset : entries) {
        if (auto bytes = decompress(asset)) visit(asset.key, *bytes);
    }
}

std::vector<std::string> EmbeddedAssetTable::hashes(std::string_view /*page_key*/) const {
    return {script_hashes.begin(), script_hashes.end()};
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a final "%4" is copied as it is. Decoded output
        // is not scanned again: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hex_value(text[i + 1]);
            const int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

// For example, "img-src *; script-src https:" with the source 'nonce-a' becomes "img-src *;
// script-src https: 'self' 'nonce-a'".
std::string with_script_sources(std::string_view policy, std::span<const std::string> sources) {
    std::vector<std::string> directives;
    bool has_script_src = false;
    std::size_t start = 0;
    // start may equal the size, for an empty policy or one ending in ";"; that yields an empty
    // piece, which is skipped. The next start is then past the size and ends the loop.
    while (start <= policy.size()) {
        std::size_t end = policy.find(';', start);
        if (end == std::string_view::npos) end = policy.size();
        const std::string_view directive = trim_spaces(policy.substr(start, end - start));
        start = end + 1;
        if (directive.empty()) continue;
        const std::string_view name = directive.substr(0, directive.find_first_of(" \t"));
        if (name != "script-src") {
            directives.emplace_back(directive);
            continue;
        }
        has_script_src = true;
        std::string completed(directive);
        // The added spaces let 'self' match as a whole word at the end of the directive too.
        const bool has_self = (" " + completed + " ").find(" 'self' ") != std::string::npos;
        if (!has_self) completed += " 'self'";
        for (const std::string& source : sources) completed += " " + source;
        directives.push_back(std::move(completed));
    }
    // Without this directive browsers fall back to default-src for scripts, which would not carry
    // the nonces and hashes.
    if (!has_script_src) {
        std::string created = "script-src 'self'";
        for (const std::string& source : sources) created += " " + source;
        directives.push_back(std::move(created));
    }
    std::string out;
    for (const std::string& directive : directives) {
        if (!out.empty()) out += "; ";
        out += directive;
    }
    return out;
}

std::optional<AssetResponse> serve_asset(const EmbeddedAssetTable& table, std::string_view request_path,
                                         std::string_view policy, std::span<const std::string> nonces) {
    std::string_view raw = request_path;
    // "/docs/" becomes "docs" and is tried as "/docs", "/docs.html" and "/docs/index.html"; "/"
    // becomes "index.html". The slash is cut before decoding, so an encoded one at the end stays
    // part of the name.
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = percent_decode(raw);
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    if (path.empty()) path = "index.html";

    const std::array<std::string, 4> candidates = {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                                   "/index.html"};
    for (const std::string& key : candidates) {
        const EmbeddedAsset* asset = table.find(key);
        if (asset == nullptr) continue;
        auto body = decompress(*asset);
        // A stream that does not decode is passed over like a missing key, so the next candidate
        // gets its turn.
        if (!body) continue;
        AssetResponse response{key, std::string(asset->mime_type), std::move(*body), std::nullopt};
        // Judged by the key that matched, not by the request: "/docs" answered from "/docs.html"
        // gets the policy as well.
        if (ends_with(key, ".html")) {
            std::vector<std::string> sources(nonces.begin(), nonces.end());
            for (std::string& hash : table.hashes(key)) sources.push_back(std::move(hash));
            response.content_security_policy = with_script_sources(policy, sources);
        }
        return response;
    }
    return std::nullopt;
}

}  // namespace zarvi::platform
