/*
 * Keeps secrets in a map and lets a test script how the store misbehaves. Each get, set or delete
 * takes the mutex, then passes through begin_call, which logs the call and may hand back a failure
 * text; only without one does the call reach the stored data. The test-side methods take the same
 * mutex but skip begin_call, so they are neither logged nor made to fail.
 */
#include "support/memory_secret_store.hpp"

#include <algorithm>

namespace zarvi::testing {
namespace {

std::string_view name_of(MemorySecretStore::Operation operation) {
    switch (operation) {
        case MemorySecretStore::Operation::get: return "get";
        case MemorySecretStore::Operation::set: return "set";
        case MemorySecretStore::Operation::remove: return "delete";
    }
    return "?";
}

}  // namespace

// The caller must already hold mutex_, which is not recursive. Logging comes first, so calls that
// fail are recorded too.
std::optional<std::string> MemorySecretStore::begin_call(Operation operation, std::string_view account) {
    calls_.push_back(std::string(name_of(operation)) + " " + std::string(account));
    // This countdown wins over the per-account failures and leaves their remaining counts
    // untouched.
    if (fail_next_count_ > 0) {
        --fail_next_count_;
        return fail_next_text_;
    }
    // The first matching entry that is not used up decides. An entry without a count compares
    // unequal to 0 and so matches forever; one added with 2 goes 2, 1, 0 and is then passed over,
    // letting a later entry for the same call take its turn.
    const auto it = std::find_if(failures_.begin(), failures_.end(), [&](const Failure& f) {
        return f.operation == operation && f.account == account && f.remaining != std::size_t{0};
    });
    if (it == failures_.end()) return std::nullopt;
    if (it->remaining) --*it->remaining;
    return it->text;
}

std::expected<std::optional<std::string>, std::string> MemorySecretStore::get_secret(std::string_view account) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin_call(Operation::get, account)) return std::unexpected(std::move(*failure));
    // An override hides the stored secret from this method only; peek() and contents() still show
    // it. An override without a value reads as a success with no key, not as an error.
    if (const auto it = read_overrides_.find(account); it != read_overrides_.end()) return it->second;
    if (const auto it = secrets_.find(account); it != secrets_.end()) return it->second;
    return std::optional<std::string>();
}

std::expected<void, std::string> MemorySecretStore::set_secret(std::string_view account, std::string_view secret) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin_call(Operation::set, account)) return std::unexpected(std::move(*failure));
    secrets_.insert_or_assign(std::string(account), std::string(secret));
    return {};
}

std::expected<void, std::string> MemorySecretStore::delete_secret(std::string_view account) {
    std::lock_guard lock(mutex_);
    if (auto failure = begin_call(Operation::remove, account)) return std::unexpected(std::move(*failure));
    // Deleting an account that has no secret also succeeds.
    if (const auto it = secrets_.find(account); it != secrets_.end()) secrets_.erase(it);
    return {};
}

std::vector<std::string> MemorySecretStore::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

void MemorySecretStore::clear_calls() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void MemorySecretStore::put(std::string_view account, std::string_view secret) {
    std::lock_guard lock(mutex_);
    secrets_.insert_or_assign(std::string(account), std::string(secret));
}

std::optional<std::string> MemorySecretStore::peek(std::string_view account) const {
    std::lock_guard lock(mutex_);
    if (const auto it = secrets_.find(account); it != secrets_.end()) return it->second;
    return std::nullopt;
}

std::map<std::string, std::string> MemorySecretStore::contents() const {
    std::lock_guard lock(mutex_);
    // Copied by range because secrets_ has a different comparator, which makes it another map
    // type.
    return {secrets_.begin(), secrets_.end()};
}

void MemorySecretStore::fail(Operation operation, std::string_view account, std::string text,
                             std::optional<std::size_t> times) {
    std::lock_guard lock(mutex_);
    failures_.push_back({operation, std::string(account), std::move(text), times});
}

void MemorySecretStore::fail_next(std::size_t count, std::string text) {
    std::lock_guard lock(mutex_);
    // Replaces a countdown still running instead of adding to it; a count of 0 cancels it.
    fail_next_count_ = count;
    fail_next_text_ = std::move(text);
}

void MemorySecretStore::clear_failures() {
    // Read overrides are not failures and stay in force.
    std::lock_guard lock(mutex_);
    failures_.clear();
    fail_next_count_ = 0;
}

void MemorySecretStore::override_reads(std::string_view account, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    // Stays until replaced for that account: later set_secret() or delete_secret() calls do not
    // lift it.
    read_overrides_.insert_or_assign(std::string(account), std::move(value));
}

}  // namespace zarvi::testing
