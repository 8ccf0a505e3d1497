#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "engine/secrets/secret_accounts.hpp"
#include "platform/secret_store.hpp"

namespace zarvi {

// API keys in the desktop's Secret Service (GNOME Keyring, KWallet, ...). Each key is one
// item with the attributes service = the application identifier and account = the account
// name, written to the default collection, so that
//   secret-tool lookup service com.halvek.zarvi-translator account translation-provider:openai
// finds it. The store holds nothing itself: every call addresses the item afresh. Calls block
// (an unlock prompt of the keyring may appear) and may come from any thread.
class SystemSecretStore final : public SecretStore {
public:
    std::expected<std::optional<std::string>, std::string> get_secret(std::string_view account) override;
    // Writes, reads the item back and compares; a write may have happened when this fails.
    std::expected<void, std::string> set_secret(std::string_view account, std::string_view secret) override;
    std::expected<void, std::string> delete_secret(std::string_view account) override;
};

inline constexpr std::string_view secret_store_unavailable_prefix = "系统安全存储不可用: ";
inline constexpr std::string_view secret_write_check_failed = "系统安全存储写入校验失败";

// The verdict on a write, given what reading the item back gave.
std::expected<void, std::string> check_secret_read_back(
    std::string_view written, const std::expected<std::optional<std::string>, std::string>& read_back);

// Reaches the Secret Service on the first call in the process and remembers the outcome:
// every later call answers the same, a failure as "系统安全存储不可用: " + its description.
std::expected<SecretStoreHandle, std::string> open_secret_store();

inline constexpr std::chrono::milliseconds secret_service_answer_timeout{10'000};

// The check behind open_secret_store, made afresh on every call: connects to the session bus,
// opens a session with the Secret Service and asks it for its default collection. A service
// that does not answer within `answer_timeout` counts as unavailable.
std::expected<void, std::string> probe_secret_service(std::chrono::milliseconds answer_timeout);

}  // namespace zarvi
