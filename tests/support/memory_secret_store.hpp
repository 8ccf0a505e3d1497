#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/secret_store.hpp"

namespace zarvi::testing {

// A SecretStore in memory. Records every call in order ("get translation-provider:openai",
// "set speech-provider:xiaomi", "delete ..."), failed ones included, and can be told to fail.
// Safe to use from several threads.
class MemorySecretStore final : public SecretStore {
public:
    enum class Operation { get, set, remove };

    std::expected<std::optional<std::string>, std::string> get_secret(std::string_view account) override;
    std::expected<void, std::string> set_secret(std::string_view account, std::string_view secret) override;
    std::expected<void, std::string> delete_secret(std::string_view account) override;

    // The calls so far; a recorded call tells the operation and account, never the secret.
    [[nodiscard]] std::vector<std::string> calls() const;
    void clear_calls();

    // The contents, read and written without recording a call.
    void put(std::string_view account, std::string_view secret);
    [[nodiscard]] std::optional<std::string> peek(std::string_view account) const;
    [[nodiscard]] std::map<std::string, std::string> contents() const;

    // Calls of `operation` on `account` fail with `text` without any effect, `times` times
    // (every time when not given).
    void fail(Operation operation, std::string_view account, std::string text,
              std::optional<std::size_t> times = std::nullopt);
    // The next `count` calls, whatever they are, fail with `text` without any effect.
    void fail_next(std::size_t count, std::string text);
    void clear_failures();

    // Reads of `account` answer `value` (absent: "no key") in place of what is stored, as a
    // store would that loses or alters what it was given.
    void override_reads(std::string_view account, std::optional<std::string> value);

private:
    struct Failure {
        Operation operation;
        std::string account;
        std::string text;
        std::optional<std::size_t> remaining;
    };

    // Records the call; the failure text when it is to fail.
    std::optional<std::string> begin_call(Operation operation, std::string_view account);

    mutable std::mutex mutex_;
    std::map<std::string, std::string, std::less<>> secrets_;
    std::map<std::string, std::optional<std::string>, std::less<>> read_overrides_;
    std::vector<std::string> calls_;
    std::vector<Failure> failures_;
    std::size_t fail_next_count_ = 0;
    std::string fail_next_text_;
};

}  // namespace zarvi::testing
