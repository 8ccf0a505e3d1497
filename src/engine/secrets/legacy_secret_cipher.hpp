#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zarvi {

// Older versions kept each API key in the database as standard Base64 of
// nonce (12 bytes) || AES-256-GCM ciphertext || tag (16 bytes), without associated data.
// These functions read that format; nothing here writes it.

using LegacySecretKey = std::array<std::uint8_t, 32>;

// The installation setting that holds the key older versions encrypted with:
// exactly 64 hexadecimal digits. Never log its value, and never let it reach another
// process: see take_legacy_secret_key.
inline constexpr const char* legacy_secret_key_variable = "ZARVI_LEGACY_SECRET_KEY";

// Exactly 64 hexadecimal digits (either case) → the 32 key bytes; anything else → empty.
std::optional<LegacySecretKey> parse_legacy_secret_key(std::string_view hex);

// The legacy key for as long as a later start of the program may still need it (the start
// a restart makes after a failed start): in memory of its own from libsodium's guarded
// allocation, kept out of swap and core dumps, between guard pages and unreadable except
// while read here, and wiped when let go. Safe to use from any thread.
class HeldLegacySecretKey {
public:
    explicit HeldLegacySecretKey(const LegacySecretKey& key);
    ~HeldLegacySecretKey();
    HeldLegacySecretKey(const HeldLegacySecretKey&) = delete;
    HeldLegacySecretKey& operator=(const HeldLegacySecretKey&) = delete;

    // Calls `use` once with a copy of the key, wiped when `use` returns; empty once let go.
    void with_copy(const std::function<void(const std::optional<LegacySecretKey>& key)>& use) const;

    // Wipes the key now: no later start needs it.
    void let_go();

    // Calls `use` once with the environment entries that hand the key to a new process of
    // this program, which takes it as any start does (take_legacy_secret_key): the one entry
    // of the variable, in guarded memory wiped when `use` returns. None once let go.
    void with_environment_entries(const std::function<void(std::span<const char* const> entries)>& use) const;

private:
    mutable std::mutex mutex_;
    unsigned char* bytes_ = nullptr;  // the key's, from sodium_malloc; none once let go
};

// The key from the environment, which is left without it: the bytes of every entry of the
// variable are overwritten and the variable removed, so that no program or web process this
// one starts inherits it (whoever holds an old database or a backup could decrypt its keys
// with it). Empty when the variable is unset or malformed. Call it before any thread exists:
// the environment is not safe to change while another thread may read it.
std::shared_ptr<HeldLegacySecretKey> take_legacy_secret_key();

// Standard alphabet, padding required, no white space or other characters,
// unused bits of the last symbol zero. Empty on any deviation.
std::optional<std::string> decode_base64_strict(std::string_view text);

// One legacy text, decoded exactly as stored (no trimming), to the key text.
// Failures, checked in this order: "Base64 decode failed", "Invalid data length",
// "Failed to create key" (no usable key), "Decryption failed", "Invalid UTF-8".
// No failure text carries the key, the legacy text or the plaintext.
std::expected<std::string, std::string> legacy_secret_decrypt(std::string_view text,
                                                              const std::optional<LegacySecretKey>& key);

}  // namespace zarvi
