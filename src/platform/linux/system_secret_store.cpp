/*
 * Stores, reads and deletes secrets as items of the Secret Service through libsecret's blocking
 * calls. Each operation first turns the account name into an ItemAddress, which refuses names that
 * can't be sent, and then hands its attribute table to libsecret together with the shared schema.
 * A write counts as done only after the item has been read back and compared. open_secret_store
 * gives out a store only if a probe, made once per process and bounded in time, reached the
 * service.
 */
#include "platform/linux/system_secret_store.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

#include <libsecret/secret.h>

namespace zarvi {
namespace {

const SecretSchema* key_schema() {
    static const SecretSchema schema = [] {
        // Zeroed first: the attributes after the second keep a null name, which is where libsecret
        // stops reading the list.
        SecretSchema s{};
        s.name = secret_service_name.data();  // a literal, so NUL-terminated
        // Without flags libsecret matches the schema's name as well as the attributes, so items
        // stored under another name would no longer be found.
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return &schema;
}

// unique_ptr calls its deleter only for a pointer that is not null, so the deleters here don't
// check.
struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct GObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct SecretValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};

using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
template <class T>
using ObjectPtr = std::unique_ptr<T, GObjectUnref>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, SecretValueUnref>;

// Accepts null, so a call that failed without giving an error still yields a text.
std::string describe(const GError* error) {
    return error != nullptr && error->message != nullptr ? error->message : "未知的系统安全存储错误";
}

// The item address of one account. Holds a copy of the account, which the table points into.
class ItemAddress {
public:
    static std::expected<ItemAddress, std::string> of(std::string_view account) {
        // D-Bus strings are UTF-8 without NUL; anything else would address a different item.
        if (!g_utf8_validate_len(account.data(), account.size(), nullptr)) {
            return std::unexpected("凭据账户名不是有效的 UTF-8 文本或含有空字符");
        }
        return ItemAddress(account);
    }

    // Borrowed: the table is valid only while this address lives.
    [[nodiscard]] GHashTable* attributes() const { return attributes_.get(); }
    [[nodiscard]] std::string label() const { return *account_ + "." + std::string(secret_service_name); }

private:
    // The table is made without destroy functions, so it neither copies nor frees its strings. The
    // service name is static and the literals are permanent; the account's text has to be kept by
    // this object.
    explicit ItemAddress(std::string_view account)
        : account_(std::make_unique<std::string>(account)), attributes_(g_hash_table_new(g_str_hash, g_str_equal)) {
        static const std::string service(secret_service_name);
        g_hash_table_insert(attributes_.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
        g_hash_table_insert(attributes_.get(), const_cast<char*>("account"), account_->data());
    }

    // On the heap, so that the text stays where it is when the address is moved into its
    // std::expected. A short string held directly would move with the object and leave the table
    // pointing at the old place. Declared before the table, so it also outlives it.
    std::unique_ptr<std::string> account_;
    AttributesPtr attributes_;
};

// Keeps three outcomes apart: an error, no such item (an empty optional) and a value, which may
// itself be empty text.
std::expected<std::optional<std::string>, std::string> lookup(const ItemAddress& address) {
    GError* raw_error = nullptr;
    ValuePtr value(secret_password_lookupv_binary_sync(key_schema(), address.attributes(), nullptr, &raw_error));
    ErrorPtr error(raw_error);
    if (error) return std::unexpected(describe(error.get()));
    if (!value) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // Built from pointer and length, so bytes after a NUL are kept; the copy is made before
    // `value` releases its buffer.
    return std::optional<std::string>(std::in_place, bytes, length);
}

// Cancels `cancellable` unless it is destroyed before `timeout` has passed.
class CancelAfter {
public:
    // The predicate is never true, so the wait ends only by the timeout or by a stop request, and
    // returns false for both; stop_requested tells them apart. Destroying the jthread requests the
    // stop and joins, so an early end doesn't wait out the timeout. The cancellable is not
    // referenced here and has to outlive this object.
    CancelAfter(GCancellable* cancellable, std::chrono::milliseconds timeout)
        : thread_([this, cancellable, timeout](std::stop_token stop) {
              std::unique_lock lock(mutex_);
              if (!wake_.wait_for(lock, stop, timeout, [] { return false; }) && !stop.stop_requested()) {
                  g_cancellable_cancel(cancellable);
              }
          }) {}

private:
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;  // last: joined before the members above go
};

}  // namespace

std::expected<std::optional<std::string>, std::string> SystemSecretStore::get_secret(std::string_view account) {
    const auto address = ItemAddress::of(account);
    if (!address) return std::unexpected(address.error());
    return lookup(*address);
}

std::expected<void, std::string> SystemSecretStore::set_secret(std::string_view account, std::string_view secret) {
    const auto address = ItemAddress::of(account);
    if (!address) return std::unexpected(address.error());

    // Stored as bytes with the text content type, so nothing is cut at a NUL or re-encoded.
    ValuePtr value(secret_value_new(secret.empty() ? "" : secret.data(), static_cast<gssize>(secret.size()),
                                    "text/plain"));
    GError* raw_error = nullptr;
    const std::string label = address->label();
    const gboolean stored = secret_password_storev_binary_sync(key_schema(), address->attributes(),
                                                               SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(),
                                                               nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (!stored) return std::unexpected(describe(error.get()));

    // The stored item is looked up through the same address, so the comparison covers what a later
    // get_secret would find.
    return check_secret_read_back(secret, lookup(*address));
}

std::expected<void, std::string> SystemSecretStore::delete_secret(std::string_view account) {
    const auto address = ItemAddress::of(account);
    if (!address) return std::unexpected(address.error());
    GError* raw_error = nullptr;
    // FALSE without an error: there was nothing to delete, which is fine.
    secret_password_clearv_sync(key_schema(), address->attributes(), nullptr, &raw_error);
    ErrorPtr error(raw_error);
    if (error) return std::unexpected(describe(error.get()));
    return {};
}

// An error of the read is passed on as it is, then a missing item and then a difference are
// reported. The comparison includes the length, so a value cut at a NUL doesn't pass.
std::expected<void, std::string> check_secret_read_back(
    std::string_view written, const std::expected<std::optional<std::string>, std::string>& read_back) {
    if (!read_back) return std::unexpected(read_back.error());
    if (!read_back->has_value()) return std::unexpected("写入后在系统安全存储中找不到该凭据");
    if (**read_back != written) return std::unexpected(std::string(secret_write_check_failed));
    return {};
}

std::expected<void, std::string> probe_secret_service(std::chrono::milliseconds answer_timeout) {
    ObjectPtr<GCancellable> cancellable(g_cancellable_new());
    // Asks the cancellable rather than the error, so that running out of time is reported with the
    // timeout, such as 10000 ms, instead of as a cancelled operation.
    auto failure = [&](const GError* error) -> std::unexpected<std::string> {
        if (g_cancellable_is_cancelled(cancellable.get())) {
            return std::unexpected("Secret Service 在 " + std::to_string(answer_timeout.count()) + " 毫秒内没有响应");
        }
        return std::unexpected(describe(error));
    };

    // One deadline for both calls below: if the session takes 7 of 10 seconds, 3 are left for the
    // collection. Declared after the cancellable, so its thread is joined before that is released.
    CancelAfter deadline(cancellable.get(), answer_timeout);
    GError* raw_error = nullptr;
    ObjectPtr<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable.get(), &raw_error));
    ErrorPtr error(raw_error);
    if (!service) return failure(error.get());

    // A real round trip: a name on the bus that never answers fails here. A missing default
    // collection is fine; the keyring creates one on the first write.
    ObjectPtr<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancellable.get(), &raw_error));
    // raw_error was still null before this call, because the first one succeeded. Only the error
    // is tested: a null collection without one is accepted.
    error.reset(raw_error);
    if (error) return failure(error.get());
    return {};
}

std::expected<SecretStoreHandle, std::string> open_secret_store() {
    // A static's initialisation runs once even with several threads: the others wait here for the
    // first one's probe.
    static const std::expected<void, std::string> outcome = probe_secret_service(secret_service_answer_timeout);
    if (!outcome) return std::unexpected(std::string(secret_store_unavailable_prefix) + outcome.error());
    return std::make_shared<SystemSecretStore>();
}

}  // namespace zarvi
