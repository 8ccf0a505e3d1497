/*
 * Tracks the single current request of a service and hands each new one a random id and a
 * cancellation token. A request begins by taking over the shared slot, which cancels its
 * predecessor, and leaves it either by finishing or by being cancelled. Callers hold on to the id,
 * and the slot is compared with it under the mutex, so a late call from a replaced request cannot
 * disturb its successor.
 */
#include "engine/requests/session_registry.hpp"

#include <openssl/rand.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace zarvi {
namespace {

void fill_random(std::array<std::uint8_t, 16>& bytes) {
    // RAND_bytes answers 1 only on success, so every other result falls through to the kernel.
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1) return;
    // OpenSSL could not seed itself: ask the kernel directly.
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
    // resumes at the first unfilled byte. Other errors abort, since an id must not be built from
    // bytes that were never filled.
    while (filled < bytes.size()) {
        const auto n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
        else if (errno != EINTR) std::abort();
    }
}

}  // namespace

std::string new_request_id() {
    std::array<std::uint8_t, 16> bytes{};
    fill_random(bytes);
    // The high nibble of byte 6 carries the UUID version and the top two bits of byte 8 the
    // variant: 0xFF becomes 0x4F in byte 6 and 0xBF in byte 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
        id.push_back(hex[bytes[i] >> 4]);
        id.push_back(hex[bytes[i] & 0x0F]);
    }
    return id;
}

// The slot lives behind a pointer, which is why const methods can change it and copies see the
// change.
SessionRegistry::SessionRegistry() : slot_(std::make_shared<Slot>()) {}

SessionRegistry::Begun SessionRegistry::begin_session() const {
    Begun begun{new_request_id(), runtime::CancellationToken()};
    std::optional<ActiveSession> replaced;
    {
        std::lock_guard lock(slot_->mutex);
        replaced = std::exchange(slot_->active, ActiveSession{begun.request_id, begun.token});
    }
    // The new session is in the slot before the old token fires, so a woken holder of the
    // old token always finds itself replaced. The token is cancelled outside the lock so
    // that its wake-up callbacks never run under it.
    if (replaced) replaced->cancel_token.cancel();
    return begun;
}

bool SessionRegistry::is_current_session(std::string_view request_id) const {
    std::lock_guard lock(slot_->mutex);
    return slot_->active && slot_->active->request_id == request_id;
}

std::optional<std::string> SessionRegistry::cancel_session(std::optional<std::string_view> request_id) const {
    std::optional<ActiveSession> removed;
    {
        std::lock_guard lock(slot_->mutex);
        if (!slot_->active) return std::nullopt;
        // Without an id this test is passed over, and whatever request is current gets cancelled.
        if (request_id && slot_->active->request_id != *request_id) return std::nullopt;
        removed = std::exchange(slot_->active, std::nullopt);
    }
    removed->cancel_token.cancel();
    return std::move(removed->request_id);
}

bool SessionRegistry::finish_session(std::string_view request_id) const {
    std::lock_guard lock(slot_->mutex);
    // If A was replaced by B, finishing A answers false and B stays current.
    if (!slot_->active || slot_->active->request_id != request_id) return false;
    slot_->active.reset();
    return true;
}

bool SessionRegistry::has_active_session() const {
    std::lock_guard lock(slot_->mutex);
    return slot_->active.has_value();
}

}  // namespace zarvi
