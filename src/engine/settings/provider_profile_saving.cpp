/*
 * Keeps the key store and the database in step by undoing a key change when the row cannot be
 * written. Both saves check their fields, then hand a validator and a row writer to one shared
 * routine, which reads the old key, validates again knowing whether a key exists, changes the key
 * and writes the row. The old key travels in a guard that stays armed until the row is committed.
 * Deletion takes the same path with steps of its own, after refusing presets and unknown ids.
 * Store errors pass through redaction before they become command errors.
 */
#include "engine/settings/provider_profile_saving.hpp"

#include <mutex>
#include <utility>

#include <openssl/crypto.h>

#include "base/logger/logger.hpp"
#include "base/util/lower_case.hpp"
#include "base/util/text.hpp"
#include "engine/provider_rules/provider_registry.hpp"
#include "engine/secrets/key_redaction.hpp"
#include "engine/secrets/secret_accounts.hpp"
#include "engine/settings/provider_profiles.hpp"
#include "storage/repositories/provider_configs.hpp"

namespace zarvi {
namespace {

std::string trimmed(std::string_view text) { return std::string(text::trim(text)); }

// The view points into the given optional, which must outlive it.
std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Null for unchanged and clear. The pointer leads into `change` and is valid only as long as that
// is.
const std::string* replacement_of(const SecretChange& change) {
    const auto* replace = std::get_if<SecretChange::Replace>(&change.action);
    return replace ? &replace->value : nullptr;
}

std::string_view new_key_of(const SecretChange& change) {
    const std::string* value = replacement_of(change);
    return value ? std::string_view(*value) : std::string_view();
}

// Predicts the key state before the store is touched. With a key stored, unchanged gives true, a
// replacement of "  " gives false and clear gives false.
bool key_after_change(const SecretChange& change, bool key_present) {
    if (std::holds_alternative<SecretChange::Unchanged>(change.action)) return key_present;
    if (const std::string* value = replacement_of(change)) return !text::is_blank(*value);
    return false;
}

bool present_and_not_blank(const std::optional<std::string>& key) { return key && !text::is_blank(*key); }

// A store's text never carries a key that is in play.
CommandError store_failure(std::string_view text, std::initializer_list<std::string_view> keys) {
    return from_secret_store_error(redact_keys(text, keys));
}

std::expected<void, CommandError> check_fields(std::initializer_list<std::string_view> required,
                                               const std::optional<std::string>& base_url, std::string message) {
    // Stops at the first blank field, so the shared message is moved at most once.
    for (auto field : required) {
        if (text::is_blank(field)) return std::unexpected(invalid_provider_config(std::move(message)));
    }
    // The normalized temporary lives until the end of this full expression, so the view into it
    // holds during the call.
    return validate_base_url(view_of(normalize_optional(base_url)));
}

// Writes one row in a transaction of its own; dropping it on a failure rolls it back.
template <class Write>
std::expected<void, db::DbError> in_transaction(const db::DatabasePool& pool, Write write) {
    auto transaction = pool.begin();
    if (!transaction) return std::unexpected(std::move(transaction.error()));
    if (auto written = write(*transaction); !written) return std::unexpected(std::move(written.error()));
    // A failed commit is returned like a failed write, so the caller restores the key in both
    // cases.
    return transaction->commit();
}

// What a failed database step answers once a key was changed (or not).
CommandError database_failure(std::optional<SecretRollbackGuard>& guard, const db::DbError& error) {
    // An empty guard means the key was not touched and there is nothing to restore. When the
    // restore fails, its error is answered instead, with the database message inside it.
    if (guard) {
        if (auto restored = restore_secret(*guard, error.message); !restored) return std::move(restored.error());
    }
    return from_database_error(error.message);
}

// The steps shared by both saves once the fields are checked: lock, key read, update
// check, key change, row write, restore on failure.
template <class Update, class Validate, class WriteRow>
std::expected<std::string, CommandError> save_profile(SettingsService& service, Update update,
                                                      std::string account, Validate validate, WriteRow write_row) {
    // Taken before the old key is read: a key read earlier could be outdated by another save, and
    // a rollback would then put back the wrong one.
    std::lock_guard lock(service.write_lock);
    SecretStore& store = *service.secret_store;
    // Destroyed before the lock is released, so its last restore is still serialised.
    std::optional<SecretRollbackGuard> guard;

    // Read even when the key is to stay unchanged, because the validation below depends on whether
    // one exists.
    auto previous = store.get_secret(account);
    // Only the new key can be redacted here, as the old one was not obtained.
    if (!previous) return std::unexpected(store_failure(previous.error(), {new_key_of(update.secret_change)}));

    // The update is consumed here; from now on its values are found only in `normalized`.
    auto normalized = validate(std::move(update), present_and_not_blank(*previous));
    if (!normalized) return std::unexpected(std::move(normalized.error()));

    // A view into `normalized`, whose secret change must not be moved or altered while this is in
    // use.
    const std::string_view new_key = new_key_of(normalized->secret_change);
    auto changed = apply_secret_change(store, account, normalized->secret_change);
    if (!changed) {
        // The new key was already redacted by apply_secret_change; the old one is known only here,
        // so it has to be added.
        return std::unexpected(
            store_failure(changed.error().message, {new_key, previous->value_or(std::string())}));
    }
    // An unchanged key gets no guard. Otherwise every exit from here until the disarm puts the old
    // key back, including an exception that unwinds this function.
    if (*changed) guard.emplace(service.secret_store, account, std::move(*previous));

    auto written = in_transaction(service.db, [&](db::Transaction& transaction) {
        return write_row(transaction, *normalized);
    });
    if (!written) return std::unexpected(database_failure(guard, written.error()));
    // Only after the commit: disarming earlier would leave the new key beside the old row if the
    // commit failed.
    if (guard) guard->disarm();
    return std::move(normalized->id);
}

}  // namespace

std::expected<void, CommandError> validate_provider_fields(const ProviderUpdate& update) {
    return check_fields({update.id, update.model}, update.base_url, "服务商名称和模型不能为空");
}

std::expected<void, CommandError> validate_speech_provider_fields(const SpeechProviderUpdate& update) {
    return check_fields({update.id, update.model, update.voice}, update.base_url,
                        "语音服务商名称、模型和音色不能为空");
}

std::expected<NormalizedProviderUpdate, CommandError> validate_provider_update(ProviderUpdate update,
                                                                               bool key_present) {
    if (auto fields = validate_provider_fields(update); !fields) return std::unexpected(std::move(fields.error()));
    NormalizedProviderUpdate out{trimmed(update.id), update.active, trimmed(update.model),
                                 normalize_optional(update.base_url), std::move(update.secret_change)};
    // The trimmed id is looked up, so " zhipu " is searched for as "zhipu".
    const ProviderPreset* preset = find_provider_preset(out.id);
    // An example: a custom profile with a remote address and a stored key is sent with clear. If
    // active, it is refused, since no key remains and no preset or local address excuses that; if
    // inactive, it is accepted.
    const bool accepted = !out.active || key_after_change(out.secret_change, key_present) ||
                          (preset != nullptr && preset->api_key_optional) || is_local_base_url(view_of(out.base_url));
    if (!accepted) return std::unexpected(invalid_provider_config("启用远程服务商前必须配置 API Key"));
    return out;
}

std::expected<NormalizedSpeechProviderUpdate, CommandError> validate_speech_provider_update(
    SpeechProviderUpdate update, bool key_present) {
    if (auto fields = validate_speech_provider_fields(update); !fields) {
        return std::unexpected(std::move(fields.error()));
    }
    // The audio format is not among the fields checked for blanks, so it can be empty here; " WAV
    // " becomes "wav".
    NormalizedSpeechProviderUpdate out{trimmed(update.id),
                                       update.active,
                                       trimmed(update.model),
                                       normalize_optional(update.base_url),
                                       trimmed(update.voice),
                                       text::to_lower(text::trim(update.audio_format)),
                                       std::move(update.secret_change)};
    // No speech preset makes the key optional.
    const bool accepted = !out.active || key_after_change(out.secret_change, key_present) ||
                          is_local_base_url(view_of(out.base_url));
    if (!accepted) return std::unexpected(invalid_provider_config("启用远程语音服务商前必须配置 API Key"));
    return out;
}

std::expected<bool, CommandError> apply_secret_change(SecretStore& store, std::string_view account,
                                                      const SecretChange& change) {
    // False tells the caller that there is nothing to undo.
    if (std::holds_alternative<SecretChange::Unchanged>(change.action)) return false;
    const std::string* value = replacement_of(change);
    // Clear has no value and a blank replacement trims to nothing, so both end as an empty key and
    // share the deletion below.
    const std::string_view key = value ? text::trim(*value) : std::string_view();
    auto done = key.empty() ? store.delete_secret(account) : store.set_secret(account, key);
    if (!done) return std::unexpected(store_failure(done.error(), {value ? std::string_view(*value) : key}));
    return true;
}

SecretRollbackGuard::SecretRollbackGuard(SecretStoreHandle store, std::string account,
                                         std::optional<std::string> previous)
    : store_(std::move(store)), account_(std::move(account)), previous_(std::move(previous)) {}

SecretRollbackGuard::~SecretRollbackGuard() {
    // Still armed means that the operation was left early or that restore_secret failed, in which
    // case this is the second attempt. A destructor cannot return the error, so it goes to the
    // log.
    if (armed_) {
        if (auto restored = put_back(); !restored) {
            log("ERROR", "配置操作中断后恢复密钥失败 account=" + account_ + ": " + to_text(from_secret_store_error(
                                                                                       std::move(restored.error()))));
        }
    }
    // Has to come after put_back, which needs the key. OPENSSL_cleanse is used because a plain
    // memset just before the memory is freed may be optimised away.
    if (previous_) OPENSSL_cleanse(previous_->data(), previous_->size());
}

std::expected<void, std::string> SecretRollbackGuard::put_back() {
    // No previous key means the undo is a deletion. The stored copy and the armed state are left
    // alone, so a failed attempt can be repeated.
    auto done = previous_ ? store_->set_secret(account_, *previous_) : store_->delete_secret(account_);
    if (!done) return std::unexpected(redact_keys(done.error(), {previous_.value_or(std::string())}));
    return {};
}

std::expected<void, CommandError> restore_secret(SecretRollbackGuard& guard, std::string_view database_error) {
    auto restored = guard.put_back();
    if (!restored) {
        const CommandError restore_error = from_secret_store_error(std::move(restored.error()));
        return std::unexpected(new_command_error("SECRET_ROLLBACK_FAILED", "errors.secretStore",
                                                 "数据库保存失败且密钥状态恢复失败: " + std::string(database_error) +
                                                     "; " + to_text(restore_error),
                                                 true));
    }
    // Without this the destructor would restore the key a second time.
    guard.disarm();
    return {};
}

std::expected<std::string, CommandError> save_provider_profile(SettingsService& service, ProviderUpdate update) {
    if (auto fields = validate_provider_fields(update); !fields) return std::unexpected(std::move(fields.error()));
    // Built in a statement of its own, because inside the call below the move of `update` could be
    // evaluated before its id is read.
    std::string account = translation_secret_account(update.id);
    return save_profile(service, std::move(update), std::move(account), validate_provider_update,
                        [](db::Transaction& transaction, const NormalizedProviderUpdate& row) {
                            return upsert_provider_config(transaction, row.id, row.active, row.model, row.base_url);
                        });
}

std::expected<std::string, CommandError> save_speech_provider_profile(SettingsService& service,
                                                                      SpeechProviderUpdate update) {
    if (auto fields = validate_speech_provider_fields(update); !fields) {
        return std::unexpected(std::move(fields.error()));
    }
    // The id as sent is enough: the account builder trims it just as the validator does, so the
    // key and the row agree on the id.
    std::string account = speech_secret_account(update.id);
    return save_profile(service, std::move(update), std::move(account), validate_speech_provider_update,
                        [](db::Transaction& transaction, const NormalizedSpeechProviderUpdate& row) {
                            return upsert_speech_provider_config(transaction, row.id, row.active, row.model,
                                                                 row.base_url, row.voice, row.audio_format);
                        });
}

std::expected<std::string, CommandError> remove_provider_profile(SettingsService& service, std::string_view id_text) {
    std::string id = trimmed(id_text);
    // Refused before the lock is taken and before either store is touched.
    if (find_provider_preset(id) != nullptr) return std::unexpected(invalid_provider_config("预置服务商不能删除"));
    // A blank id gets the same answer as an unknown profile, without a query.
    if (id.empty()) return std::unexpected(invalid_provider_config("服务商不存在"));

    std::lock_guard lock(service.write_lock);
    SecretStore& store = *service.secret_store;
    // Declared after the lock and so destroyed before it, which keeps a last restore under the
    // lock.
    std::optional<SecretRollbackGuard> guard;

    // The row is looked for before the key is touched, so an unknown id leaves the key store as it
    // was.
    auto row = load_provider_config(service.db, id);
    if (!row) return std::unexpected(from_database_error(std::move(row.error().message)));
    if (!*row) return std::unexpected(invalid_provider_config("服务商不存在"));

    std::string account = translation_secret_account(id);
    // Must come before the deletion, as this is the only copy a rollback can put back.
    auto previous = store.get_secret(account);
    if (!previous) return std::unexpected(store_failure(previous.error(), {}));
    if (auto deleted = store.delete_secret(account); !deleted) {
        return std::unexpected(store_failure(deleted.error(), {previous->value_or(std::string())}));
    }
    // Armed whether or not there was a key: a failed row deletion deletes again or puts it back.
    guard.emplace(service.secret_store, std::move(account), std::move(*previous));

    if (auto removed = delete_provider_config(service.db, id); !removed) {
        return std::unexpected(database_failure(guard, removed.error()));
    }
    // The guard lives on until the return, where its destructor wipes the old key without
    // restoring it.
    guard->disarm();
    return id;
}

}  // namespace zarvi
