/*
 * Builds sealed secrets for tests: the plaintext is encrypted with AES-256-GCM, and nonce,
 * ciphertext and tag are laid out in one buffer that is then encoded as Base64. Key and nonce come
 * from the caller, so equal inputs give equal text.
 */
#include "support/legacy_secret_sealer.hpp"

#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace zarvi::testing {
namespace {

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

const unsigned char* bytes_of(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string encode_base64(std::string_view bytes) {
    // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
    // appends: 5 bytes give 7 / 3 * 4 + 1 = 9. The returned length, 8 here, leaves the NUL out, so
    // the resize below drops it.
    std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes_of(bytes),
                                  static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string seal_legacy_secret(std::string_view plaintext, const LegacySecretKey& key, const LegacyNonce& nonce) {
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> ctx(EVP_CIPHER_CTX_new());
    std::string sealed(nonce.begin(), nonce.end());
    // GCM ciphertext is as long as its plaintext: 12 + 5 + 16 = 33 bytes for a 5-byte secret. The
    // pointer below is taken after this resize, which may move the buffer.
    sealed.resize(nonce.size() + plaintext.size() + 16);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data()) + nonce.size();
    int written = 0;
    int final_written = 0;
    // The order matters: the tag exists only after the final step, and it goes right behind the
    // ciphertext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out, &written, bytes_of(plaintext), static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), out + written, &final_written) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out + written + final_written) != 1) {
        throw std::runtime_error("AES-256-GCM encryption failed");
    }
    return encode_base64(sealed);
}

LegacySecretKey test_legacy_key() {
    LegacySecretKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    return key;
}

}  // namespace zarvi::testing
