#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zarvi {

// Where API keys live, by account name ("translation-provider:<id>", "speech-provider:<id>").
// Failures are the store's own text. Calls block; make them from worker tasks.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Empty when the account holds no key.
    virtual std::expected<std::optional<std::string>, std::string> get_secret(std::string_view account) = 0;
    virtual std::expected<void, std::string> set_secret(std::string_view account, std::string_view secret) = 0;
    // Deleting an account that holds no key succeeds.
    virtual std::expected<void, std::string> delete_secret(std::string_view account) = 0;
};

using SecretStoreHandle = std::shared_ptr<SecretStore>;

}  // namespace zarvi
