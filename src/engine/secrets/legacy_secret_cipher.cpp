/*
 * Takes the legacy encryption key out of the environment, guards it in memory, and decrypts old
 * API key texts with it. The environment value is parsed from hexadecimal, wiped in place and
 * moved into a libsodium allocation that stays unreadable between uses. Callers receive the key
 * through callbacks, either as raw bytes or as an environment entry for a new process, and the
 * temporary copy is wiped after the callback. Decryption is independent of the holder: it decodes
 * Base64, splits off nonce and tag, authenticates with AES-256-GCM and checks that the result is
 * UTF-8.
 */
#include "engine/secrets/legacy_secret_cipher.hpp"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>

namespace zarvi {
namespace {

constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;

// Answers -1 for a character that is no hexadecimal digit, which callers must test before
// shifting.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Well-formed sequences as in the Unicode standard's table of UTF-8 byte sequences:
// no overlong forms, no surrogates, nothing above U+10FFFF. NUL is a character like any other.
bool is_valid_utf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* const end = p + text.size();
    // The bounds check comes first, so a sequence cut off at the end of the text is refused
    // without reading past it.
    auto continuation = [&](const unsigned char* q, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return q < end && *q >= lo && *q <= hi;
    };
    while (p < end) {
        const unsigned char b = *p;
        if (b < 0x80) {
            p += 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            if (!continuation(p + 1)) return false;
            p += 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // The second byte has a narrower range after two lead bytes. E0 80 80 would be an
            // overlong form, so E0 needs at least A0; ED A0 80 would be the surrogate U+D800, so
            // ED allows at most 9F.
            const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
            if (!continuation(p + 1, lo, hi) || !continuation(p + 2)) return false;
            p += 3;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // Likewise F0 needs at least 90 to exclude overlong forms, and F4 allows at most 8F,
            // since F4 90 80 80 would be U+110000.
            const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
            if (!continuation(p + 1, lo, hi) || !continuation(p + 2) || !continuation(p + 3)) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

}  // namespace

std::optional<LegacySecretKey> parse_legacy_secret_key(std::string_view hex) {
    LegacySecretKey key{};
    // The length check also keeps the indexing below within the text.
    if (hex.size() != key.size() * 2) return std::nullopt;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const int hi = hex_value(hex[2 * i]);
        const int lo = hex_value(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The first digit is the high half: "a7" gives 10 << 4 | 7, which is 167.
        key[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return key;
}

HeldLegacySecretKey::HeldLegacySecretKey(const LegacySecretKey& key) {
    // sodium_init answers 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) throw std::bad_alloc();
    bytes_ = static_cast<unsigned char*>(sodium_malloc(key.size()));
    if (bytes_ == nullptr) throw std::bad_alloc();
    std::memcpy(bytes_, key.data(), key.size());
    // From here on any access faults until a method opens the page again, so each reader must pair
    // its unprotect with a new protect.
    sodium_mprotect_noaccess(bytes_);
}

HeldLegacySecretKey::~HeldLegacySecretKey() { sodium_free(bytes_); }  // wipes it

void HeldLegacySecretKey::with_copy(const std::function<void(const std::optional<LegacySecretKey>& key)>& use) const {
    std::optional<LegacySecretKey> key;
    {
        // The lock covers the change of protection as well as the copy: otherwise one thread could
        // close the page while another is still reading it.
        std::lock_guard lock(mutex_);
        if (bytes_ != nullptr) {
            key.emplace();
            sodium_mprotect_readonly(bytes_);
            std::memcpy(key->data(), bytes_, key->size());
            sodium_mprotect_noaccess(bytes_);
        }
    }
    // A destructor does the wiping so that it also happens when the callback throws.
    struct Wipe {
        std::optional<LegacySecretKey>& key;
        ~Wipe() {
            if (key) OPENSSL_cleanse(key->data(), key->size());
        }
    } wipe{key};
    // Runs without the lock, so the callback may take long or call let_go; its copy stays valid
    // either way.
    use(key);
}

void HeldLegacySecretKey::let_go() {
    std::lock_guard lock(mutex_);
    // sodium_free accepts null, so letting go twice, or destroying the holder afterwards, is
    // harmless.
    sodium_free(bytes_);
    bytes_ = nullptr;
}

void HeldLegacySecretKey::with_environment_entries(
    const std::function<void(std::span<const char* const> entries)>& use) const {
    std::unique_lock lock(mutex_);
    if (bytes_ == nullptr) {
        // The mutex is not recursive, so it is released before the callback, which may use this
        // object again.
        lock.unlock();
        use({});
        return;
    }
    const std::string_view name = legacy_secret_key_variable;
    // Name, "=", two digits per key byte and the terminating NUL: 23 + 1 + 64 + 1 = 89 bytes.
    const std::size_t size = name.size() + 1 + 2 * sizeof(LegacySecretKey) + 1;
    auto* entry = static_cast<char*>(sodium_malloc(size));
    if (entry == nullptr) throw std::bad_alloc();
    std::memcpy(entry, name.data(), name.size());
    entry[name.size()] = '=';
    sodium_mprotect_readonly(bytes_);
    // Writes the digits straight into the guarded entry, so no unguarded string ever holds them,
    // and adds the terminating NUL itself.
    sodium_bin2hex(entry + name.size() + 1, 2 * sizeof(LegacySecretKey) + 1, bytes_, sizeof(LegacySecretKey));
    sodium_mprotect_noaccess(bytes_);
    lock.unlock();
    sodium_mprotect_readonly(entry);
    struct Free {
        char* entry;
        ~Free() { sodium_free(entry); }
    } free_entry{entry};
    const char* const entries[] = {entry};
    use(entries);
}

std::shared_ptr<HeldLegacySecretKey> take_legacy_secret_key() {
    const std::string prefix = std::string(legacy_secret_key_variable) + "=";
    std::optional<LegacySecretKey> key;
    bool found = false;
    // Every entry of the name (an environment may hold one twice); the first is the value, as
    // getenv reads it. The bytes are wiped where they lie: entries the process began with sit
    // in the block /proc/<pid>/environ shows, which unsetenv leaves as it was.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        // The prefix includes "=", so a variable whose name merely begins the same way is left
        // alone.
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) continue;
        char* value = *entry + prefix.size();
        // Parsing must precede the wipe below. If the first entry is malformed the key stays
        // empty, and a later duplicate is wiped but not tried.
        if (!found) key = parse_legacy_secret_key(value);
        found = true;
        OPENSSL_cleanse(value, std::strlen(value));
    }
    // Left until the walk is over, because unsetenv rearranges the array being walked. It still
    // finds the entries, as only their values were wiped.
    if (found) ::unsetenv(legacy_secret_key_variable);
    if (!key) return nullptr;
    auto held = std::make_shared<HeldLegacySecretKey>(*key);
    OPENSSL_cleanse(key->data(), key->size());
    return held;
}

std::optional<std::string> decode_base64_strict(std::string_view text) {
    // Room for every complete group of four characters plus three spare bytes: 56 characters get
    // 45 bytes, of which a padded text of 40 bytes uses 40.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    // No characters to ignore and no end pointer: the whole text must be valid Base64.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::expected<std::string, std::string> legacy_secret_decrypt(std::string_view text,
                                                              const std::optional<LegacySecretKey>& key) {
    const auto data = decode_base64_strict(text);
    if (!data) return std::unexpected("Base64 decode failed");
    // Checked before the key, so a text too short for its nonce is reported as such even when no
    // key is available.
    if (data->size() < nonce_size) return std::unexpected("Invalid data length");

    const auto* nonce = reinterpret_cast<const unsigned char*>(data->data());
    const auto* sealed = nonce + nonce_size;
    const std::size_t sealed_size = data->size() - nonce_size;

    CipherContext ctx(EVP_CIPHER_CTX_new());
    // The cipher is chosen first, then the nonce length, and only then key and nonce are loaded,
    // since the length must be known before the nonce is read. A missing key ends here through the
    // short circuit, before it is dereferenced.
    if (!key || !ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce_size), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key->data(), nonce) != 1) {
        return std::unexpected("Failed to create key");
    }
    // The first test stops the subtraction from wrapping around; the second is needed because
    // OpenSSL takes the length as an int.
    if (sealed_size < tag_size || sealed_size - tag_size > INT_MAX) return std::unexpected("Decryption failed");

    // Of 40 decoded bytes, 12 are the nonce and 28 are sealed, which leaves 12 of ciphertext
    // before the 16-byte tag.
    const std::size_t cipher_size = sealed_size - tag_size;
    std::string plain(cipher_size, '\0');
    int written = 0;
    int final_written = 0;
    // The tag is passed as non-const through the OpenSSL control interface, but only read.
    auto* tag = const_cast<unsigned char*>(sealed + cipher_size);
    // GCM writes out plaintext before it has been authenticated. Only the final call compares the
    // tag, so it must be set before that call, and on failure the bytes already written are wiped
    // and not returned.
    if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &written, sealed,
                          static_cast<int>(cipher_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag_size), tag) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + written, &final_written) !=
            1) {
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::unexpected("Decryption failed");
    }
    plain.resize(static_cast<std::size_t>(written + final_written));
    if (!is_valid_utf8(plain)) return std::unexpected("Invalid UTF-8");
    return plain;
}

}  // namespace zarvi
