#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/secrets/legacy_secret_cipher.hpp"

namespace zarvi::testing {

using LegacyNonce = std::array<std::uint8_t, 12>;

// A key text as older versions stored it: Base64(nonce || AES-256-GCM ciphertext || tag).
std::string seal_legacy_secret(std::string_view plaintext, const LegacySecretKey& key, const LegacyNonce& nonce);

// Standard Base64 with padding.
std::string encode_base64(std::string_view bytes);

// Fixed key bytes for tests: 00 01 02 ... 1f, plus its hexadecimal form.
LegacySecretKey test_legacy_key();
inline constexpr std::string_view test_legacy_key_hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

}  // namespace zarvi::testing
