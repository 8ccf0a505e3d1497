/*
 * Reads minisign public keys and signatures from text and checks them with libsodium. The parsers
 * check line counts, prefixes, algorithm letters and decoded sizes and fill fixed-size arrays;
 * whether a signature holds is left to the verify functions. verify_file compares the key ids,
 * checks the file's signature over its hash or its content, and ends with verify_trusted_comment,
 * which also works on its own. Failures come back as messages for the caller to show or log.
 */
#include "platform/update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace zarvi::update {
namespace {

// Algorithm letters, key id, then the key or the signature: 42 and 74 bytes once decoded.
constexpr std::size_t key_blob_size = 2 + 8 + 32;
constexpr std::size_t signature_blob_size = 2 + 8 + 64;
constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

bool sodium_ready() {
    // Initialised once, on first use, even with several threads calling. sodium_init returns 1
    // when the library was already set up, which counts as ready; a failure is remembered and not
    // tried again.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
    // Rounded up, with room to spare: the 56 characters of a 42-byte key blob get 45 bytes.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, the decoder stops at the first foreign character without failing, so
    // the end is compared with the end of the text. No characters are ignored, which makes a space
    // or line break inside the text an error.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

std::string_view trim_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// The lines of a text file, without their line ends; a final line end makes no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto at = text.find('\n');
        // Empty lines in the middle count: "a", an empty line and "b" give three entries. The
        // views point into the caller's text, which has to outlive them.
        lines.push_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const std::uint8_t* source) {
    std::memcpy(target.data(), source, N);
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_public_key_line(std::string_view line) {
    const auto blob = from_base64(trim_line_end(line));
    if (!blob || blob->size() != key_blob_size) return std::unexpected("公钥格式无效");
    if ((*blob)[0] != 'E' || (*blob)[1] != 'd') return std::unexpected("公钥的签名算法不受支持");
    MinisignPublicKey key;
    // The size check above keeps these offsets inside the blob: the id takes bytes 2 to 9, the key
    // bytes 10 to 41.
    copy_into(key.key_id, blob->data() + 2);
    copy_into(key.key, blob->data() + 10);
    return key;
}

std::expected<MinisignPublicKey, std::string> parse_public_key_file_base64(std::string_view base64) {
    // The outer text is not trimmed, so a line break after it makes it invalid; the key line
    // inside is trimmed when it is parsed.
    const auto file = from_base64(base64);
    if (!file) return std::unexpected("公钥不是有效的 Base64 文本");
    const std::string text(file->begin(), file->end());
    const auto lines = lines_of(text);
    if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) return std::unexpected("公钥文件格式无效");
    return parse_public_key_line(lines[1]);
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view text) {
    const auto lines = lines_of(text);
    // The count is exact: one blank line too many at the end gives five lines and is refused.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) || !lines[2].starts_with(trusted_prefix)) {
        return std::unexpected("签名文件格式无效");
    }
    const auto blob = from_base64(trim_line_end(lines[1]));
    const auto global = from_base64(trim_line_end(lines[3]));
    if (!blob || blob->size() != signature_blob_size || !global || global->size() != crypto_sign_BYTES) {
        return std::unexpected("签名文件格式无效");
    }
    MinisignSignature signature;
    // The case of the second letter decides whether verify_file checks the signature against a
    // hash or against the content.
    if ((*blob)[0] == 'E' && (*blob)[1] == 'D') {
        signature.prehashed = true;
    } else if ((*blob)[0] == 'E' && (*blob)[1] == 'd') {
        signature.prehashed = false;
    } else {
        return std::unexpected("签名算法不受支持");
    }
    copy_into(signature.key_id, blob->data() + 2);
    copy_into(signature.signature, blob->data() + 10);
    std::string_view comment = lines[2].substr(trusted_prefix.size());
    // Just the carriage return of a CRLF line end goes. The global signature covers the comment
    // byte for byte, so trimming trailing spaces too would make a genuine comment fail.
    if (comment.ends_with('\r')) comment.remove_suffix(1);
    signature.trusted_comment = std::string(comment);
    copy_into(signature.global_signature, global->data());
    return signature;
}

std::expected<void, std::string> verify_trusted_comment(const MinisignPublicKey& key,
                                                        const MinisignSignature& signature) {
    if (!sodium_ready()) return std::unexpected("无法初始化签名校验");
    // Tells a signature made with another key apart from a damaged one, which would otherwise give
    // the same message.
    if (signature.key_id != key.key_id) return std::unexpected("签名的密钥 ID 与配置的公钥不符");
    // The signed message is the 64 signature bytes followed by the comment without its prefix.
    // This ties the comment to its signature: one copied from another signature file fails.
    std::vector<unsigned char> global_message(signature.signature.begin(), signature.signature.end());
    global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                    key.key.data()) != 0) {
        return std::unexpected("签名的可信注释无效");
    }
    return {};
}

std::expected<void, std::string> verify_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                             const std::filesystem::path& file) {
    if (!sodium_ready()) return std::unexpected("无法初始化签名校验");
    if (signature.key_id != key.key_id) return std::unexpected("签名的密钥 ID 与配置的公钥不符");

    std::ifstream in(file, std::ios::binary);
    if (!in) return std::unexpected("无法读取更新包");
    std::vector<char> buffer(1 << 16);
    bool valid = false;
    if (signature.prehashed) {
        crypto_generichash_state state;
        // Without a key and at the full 64 bytes this is BLAKE2b-512. The length enters the hash,
        // so a shorter one would not be a prefix of it.
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        // The last, short read sets the fail state but still delivers bytes, hence the test of
        // gcount. A file of 70000 bytes comes as 65536 and then 4464; the next read gives none and
        // ends the loop.
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(in.gcount()));
        }
        // The end of the file sets the fail state as well, so bad() is what marks a read error;
        // without this test a partly read file would be reported as wrongly signed.
        if (in.bad()) return std::unexpected("无法读取更新包");
        std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
        crypto_generichash_final(&state, hash.data(), hash.size());
        valid = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data()) == 0;
    } else {
        // The legacy form signs the file itself, so it is held in memory whole.
        std::vector<unsigned char> content;
        while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
            content.insert(content.end(), buffer.data(), buffer.data() + in.gcount());
        }
        if (in.bad()) return std::unexpected("无法读取更新包");
        valid = crypto_sign_verify_detached(signature.signature.data(), content.data(), content.size(),
                                            key.key.data()) == 0;
    }
    if (!valid) return std::unexpected("更新包的签名无效");
    return verify_trusted_comment(key, signature);
}

}  // namespace zarvi::update
