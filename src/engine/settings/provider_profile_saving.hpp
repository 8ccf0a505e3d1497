#pragma once

// Saving and deleting provider profiles: the key in the key store and the row in the
// database, two stores without a shared transaction.
//
// Each operation checks its input, then holds the settings service's write lock for the
// rest of its run (across every store and database call), changes the key first, writes
// the row, and puts the previous key back when the database part fails. When that
// restore fails as well the answer is SECRET_ROLLBACK_FAILED, and one more restore is
// tried (and logged at ERROR if it fails) as the operation ends.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/error/command_error.hpp"
#include "engine/settings/argument_records.hpp"
#include "engine/settings/settings_service.hpp"
#include "platform/secret_store.hpp"

namespace zarvi {

// A translation update with id and model trimmed and the base URL normalized (trimmed,
// absent when blank).
struct NormalizedProviderUpdate {
    std::string id;
    bool active = false;
    std::string model;
    std::optional<std::string> base_url;
    SecretChange secret_change;

    friend bool operator==(const NormalizedProviderUpdate&, const NormalizedProviderUpdate&) = default;
};

// As above, plus the voice trimmed and the audio format trimmed and lower-cased.
struct NormalizedSpeechProviderUpdate {
    std::string id;
    bool active = false;
    std::string model;
    std::optional<std::string> base_url;
    std::string voice;
    std::string audio_format;
    SecretChange secret_change;

    friend bool operator==(const NormalizedSpeechProviderUpdate&, const NormalizedSpeechProviderUpdate&) = default;
};

// INVALID_PROVIDER_CONFIG when the trimmed id or model (speech: or voice) is empty, or
// the base URL's own refusal.
std::expected<void, CommandError> validate_provider_fields(const ProviderUpdate& update);
std::expected<void, CommandError> validate_speech_provider_fields(const SpeechProviderUpdate& update);

// The field checks, then: an active profile needs a key after the change, unless its
// preset makes the key optional (translation only) or its base URL is local.
// `key_present`: the store holds a key for the profile now that is not blank.
std::expected<NormalizedProviderUpdate, CommandError> validate_provider_update(ProviderUpdate update,
                                                                               bool key_present);
std::expected<NormalizedSpeechProviderUpdate, CommandError> validate_speech_provider_update(
    SpeechProviderUpdate update, bool key_present);

// unchanged: nothing; replace with a key that is not blank: stores it trimmed; a blank
// replace or clear: deletes the key. Answers whether the store was called to change.
std::expected<bool, CommandError> apply_secret_change(SecretStore& store, std::string_view account,
                                                      const SecretChange& change);

// Made right after a key was changed, with the key as it was before (absent when there
// was none). While armed, letting it go puts that key back (or deletes the account) and
// logs at ERROR when that fails.
class SecretRollbackGuard {
public:
    SecretRollbackGuard(SecretStoreHandle store, std::string account, std::optional<std::string> previous);
    ~SecretRollbackGuard();
    SecretRollbackGuard(const SecretRollbackGuard&) = delete;
    SecretRollbackGuard& operator=(const SecretRollbackGuard&) = delete;

    [[nodiscard]] bool armed() const { return armed_; }
    [[nodiscard]] const std::string& account() const { return account_; }
    void disarm() { armed_ = false; }

private:
    friend std::expected<void, CommandError> restore_secret(SecretRollbackGuard& guard,
                                                            std::string_view database_error);
    // The previous state back in the store; the failure is the store's text, with no key.
    std::expected<void, std::string> put_back();

    SecretStoreHandle store_;
    std::string account_;
    std::optional<std::string> previous_;
    bool armed_ = true;
};

// Puts the previous key back and disarms the guard; when the store refuses, the guard
// stays armed and the answer is SECRET_ROLLBACK_FAILED naming both failures.
std::expected<void, CommandError> restore_secret(SecretRollbackGuard& guard, std::string_view database_error);

// Answer the trimmed id, which is the provider_name written (or deleted).
std::expected<std::string, CommandError> save_provider_profile(SettingsService& service, ProviderUpdate update);
std::expected<std::string, CommandError> save_speech_provider_profile(SettingsService& service,
                                                                      SpeechProviderUpdate update);
// Custom translation profiles only; there is no deletion of speech profiles.
std::expected<std::string, CommandError> remove_provider_profile(SettingsService& service, std::string_view id);

}  // namespace zarvi
