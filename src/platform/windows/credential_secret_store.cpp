/*
 * Keeps secrets in the Windows Credential Manager as generic credentials, one per account. Each
 * store operation first builds an entry, which turns the account into wide target and user names,
 * and then reads, writes or deletes through it. Secrets are UTF-8 for callers and UTF-16 in the
 * credential, so both directions convert and can fail. Callers get a store from the opening
 * function, which hands one out only if a trial read worked.
 */
#include "platform/windows/credential_secret_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <cstring>
#include <memory>

#include "engine/secrets/secret_accounts.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_error.hpp"

namespace zarvi::platform::windows {
namespace {

constexpr std::string_view unavailable_prefix = "系统安全存储不可用: ";
constexpr std::string_view write_check_failed = "系统安全存储写入校验失败";

// CredReadW allocates the credential as one block that has to go back through CredFree, not
// delete.
struct CredentialFree {
    void operator()(CREDENTIALW* credential) const { ::CredFree(credential); }
};
using CredentialPtr = std::unique_ptr<CREDENTIALW, CredentialFree>;

// The (target name, user name) pair of an account, as the wide API wants them.
struct CredentialEntry {
    std::wstring target;
    std::wstring user;

    // Does all name conversion and length checking up front, so the other methods can pass both
    // strings straight to the API. The length is counted in UTF-16 units, and a name exactly at
    // the limit is refused too.
    static std::expected<CredentialEntry, std::string> open(std::string_view account) {
        auto target = to_wide(credential_target_name(account));
        if (!target) return std::unexpected("凭据名称无效: " + target.error());
        if (target->size() >= CRED_MAX_GENERIC_TARGET_NAME_LENGTH) {
            return std::unexpected(std::string("凭据名称过长"));
        }
        auto user = to_wide(account);
        if (!user) return std::unexpected("凭据名称无效: " + user.error());
        return CredentialEntry{std::move(*target), std::move(*user)};
    }

    // A missing credential is a successful empty result; an error means that the lookup or the
    // conversion failed.
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> read() const {
        CREDENTIALW* raw = nullptr;
        if (!::CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_NOT_FOUND) return std::nullopt;
            return std::unexpected(describe_error(error));
        }
        CredentialPtr credential(raw);
        // The secret is kept as UTF-16, the Credential Manager's own form for text.
        if (credential->CredentialBlobSize % sizeof(wchar_t) != 0) {
            return std::unexpected(std::string("凭据内容不是 UTF-16 文本"));
        }
        // The blob's size is in bytes and it carries no terminator to rely on: 10 bytes become 5
        // two-byte units. An empty blob skips the copy, since its pointer may be null.
        std::wstring wide(credential->CredentialBlobSize / sizeof(wchar_t), L'\0');
        if (!wide.empty()) std::memcpy(wide.data(), credential->CredentialBlob, credential->CredentialBlobSize);
        auto text = to_utf8(wide);
        if (!text) return std::unexpected("凭据内容不是 UTF-16 文本: " + text.error());
        return std::optional<std::string>(std::move(*text));
    }

    [[nodiscard]] std::expected<void, std::string> write(std::string_view secret) const {
        auto wide = to_wide(secret);
        if (!wide) return std::unexpected("密钥不是有效的 UTF-8 文本");
        // The limit applies to the UTF-16 form, not to the UTF-8 input: 100 ASCII characters count
        // as 200 bytes.
        const std::size_t bytes = wide->size() * sizeof(wchar_t);
        if (bytes > credential_blob_limit) {
            return std::unexpected("密钥过长: 系统凭据最多保存 " + std::to_string(credential_blob_limit) + " 字节");
        }
        CREDENTIALW credential{};
        credential.Type = CRED_TYPE_GENERIC;
        credential.TargetName = const_cast<wchar_t*>(target.c_str());
        credential.UserName = const_cast<wchar_t*>(user.c_str());
        credential.CredentialBlobSize = static_cast<DWORD>(bytes);
        credential.CredentialBlob = bytes == 0 ? nullptr : reinterpret_cast<BYTE*>(wide->data());
        // This persistence keeps the credential across logon sessions and lets it roam with the
        // user's profile.
        credential.Persist = CRED_PERSIST_ENTERPRISE;
        // Replaces an existing credential of the same target name and type.
        const BOOL written = ::CredWriteW(&credential, 0);
        // The error code is saved before the wipe, so that no later call can change it; it counts
        // only if the write failed.
        const DWORD error = ::GetLastError();
        ::SecureZeroMemory(wide->data(), bytes);
        if (!written) return std::unexpected(describe_error(error));
        return {};
    }

    // Deleting a credential that does not exist succeeds, so a repeated removal is harmless.
    [[nodiscard]] std::expected<void, std::string> remove() const {
        if (!::CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) {
            const DWORD error = ::GetLastError();
            if (error != ERROR_NOT_FOUND) return std::unexpected(describe_error(error));
        }
        return {};
    }
};

}  // namespace

// The account comes first, then a dot and the service name. Changing this format would make
// credentials stored under the old names unreachable.
std::string credential_target_name(std::string_view account) {
    std::string target(account);
    target += '.';
    target += secret_service_name;
    return target;
}

std::expected<std::optional<std::string>, std::string> CredentialSecretStore::get_secret(std::string_view account) {
    auto entry = CredentialEntry::open(account);
    if (!entry) return std::unexpected(entry.error());
    return entry->read();
}

// Success means that the secret was read back and matched byte for byte as UTF-8, not merely that
// the write call returned without error.
std::expected<void, std::string> CredentialSecretStore::set_secret(std::string_view account, std::string_view secret) {
    auto entry = CredentialEntry::open(account);
    if (!entry) return std::unexpected(entry.error());
    if (auto written = entry->write(secret); !written) return written;
    auto read_back = entry->read();
    if (!read_back) return std::unexpected(read_back.error());
    if (!read_back->has_value()) return std::unexpected(std::string("写入后在系统安全存储中找不到该凭据"));
    if (**read_back != secret) return std::unexpected(std::string(write_check_failed));
    return {};
}

std::expected<void, std::string> CredentialSecretStore::delete_secret(std::string_view account) {
    auto entry = CredentialEntry::open(account);
    if (!entry) return std::unexpected(entry.error());
    return entry->remove();
}

// The probe runs once per process, on the first call, and its outcome is kept: after a failure,
// later calls return the same error without trying again. Each successful call creates a new store
// object.
std::expected<SecretStoreHandle, std::string> open_credential_store() {
    // Reading a credential that nobody writes tells whether the Credential Manager answers
    // at all (it reports the credential missing, which is the good outcome).
    static const std::expected<void, std::string> outcome = []() -> std::expected<void, std::string> {
        auto probe = CredentialEntry::open("probe:");
        if (!probe) return std::unexpected(probe.error());
        // Only an error fails the probe; an empty result passes.
        if (auto read = probe->read(); !read) return std::unexpected(read.error());
        return {};
    }();
    if (!outcome) return std::unexpected(std::string(unavailable_prefix) + outcome.error());
    return std::make_shared<CredentialSecretStore>();
}

}  // namespace zarvi::platform::windows
