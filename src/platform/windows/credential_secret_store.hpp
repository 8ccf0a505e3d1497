#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"

namespace zarvi::platform::windows {

// API keys in the Windows Credential Manager. Each account is one generic credential whose
// target name is the account, a full stop and the application identifier
// ("translation-provider:openai.com.halvek.zarvi-translator"), with the account as its
// user name, persisted for the enterprise (roaming) scope, and the secret as its UTF-16
// blob. Nothing is cached: every call addresses the credential afresh; calls may come from
// any thread.
class CredentialSecretStore final : public SecretStore {
public:
    std::expected<std::optional<std::string>, std::string> get_secret(std::string_view account) override;
    // Writes, reads the credential back and compares; a write may have happened when this fails.
    std::expected<void, std::string> set_secret(std::string_view account, std::string_view secret) override;
    std::expected<void, std::string> delete_secret(std::string_view account) override;
};

// The credential's target name for an account.
std::string credential_target_name(std::string_view account);

// The Credential Manager keeps at most this many bytes of secret per credential.
inline constexpr std::size_t credential_blob_limit = 5 * 512;

// Checks on the first call in the process that the Credential Manager answers, and
// remembers the outcome: every later call answers the same, a failure as
// "系统安全存储不可用: " + its description.
std::expected<SecretStoreHandle, std::string> open_credential_store();

}  // namespace zarvi::platform::windows
