#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zarvi::update {

// An Ed25519 public key as minisign writes it: the key line is the Base64 text of
// "Ed", an 8-byte key id and the 32-byte key.
struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// A minisign signature file: an untrusted comment line, the signature line (Base64 of
// the algorithm "ED" (prehashed: the signature covers the BLAKE2b-512 hash of the file)
// or "Ed" (legacy: it covers the file itself), the key id and the 64-byte signature),
// the trusted comment line and the global signature over signature || trusted comment.
struct MinisignSignature {
    bool prehashed = true;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The key line alone ("RWQ...").
std::expected<MinisignPublicKey, std::string> parse_public_key_line(std::string_view line);
// A whole public-key file given as standard Base64 text (the form the updater's key is
// configured in): the file holds an untrusted comment line and the key line.
std::expected<MinisignPublicKey, std::string> parse_public_key_file_base64(std::string_view base64);

std::expected<MinisignSignature, std::string> parse_signature(std::string_view text);

// Checks that the key made the signature's trusted comment: the key ids and the global
// signature over the signature and the comment. Needs no file, so the comment can be read
// before the file it signs is fetched. Fails with a message naming what did not match.
std::expected<void, std::string> verify_trusted_comment(const MinisignPublicKey& key,
                                                        const MinisignSignature& signature);

// Checks the file against the signature and the key: the key ids, the file's signature
// and the trusted comment's global signature. Fails with a message naming what did not match.
std::expected<void, std::string> verify_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                             const std::filesystem::path& file);

}  // namespace zarvi::update
