#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace zarvi::runtime {

using Clock = std::chrono::steady_clock;

namespace detail {
struct CancelState;
}

// Keeps a callback registered with a token; dropping it unregisters the callback
// (waiting for it to finish if it is running on another thread right now).
class CancelRegistration {
public:
    CancelRegistration() = default;
    CancelRegistration(CancelRegistration&&) noexcept;
    CancelRegistration& operator=(CancelRegistration&&) noexcept;
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;
    ~CancelRegistration();

private:
    friend class CancellationToken;
    CancelRegistration(std::shared_ptr<detail::CancelState> state, std::uint64_t id);
    std::shared_ptr<detail::CancelState> state_;
    std::uint64_t id_ = 0;
};

// The cancellation signal of one request. Copies are further handles on the same
// signal: cancelling through any of them wakes every wait raced against any of them.
class CancellationToken {
public:
    CancellationToken();

    void cancel() const;
    [[nodiscard]] bool is_cancelled() const;

    // Runs `callback` once when the token is cancelled; at once, on this thread,
    // when it already is. The callback must not block.
    [[nodiscard]] CancelRegistration on_cancel(std::function<void()> callback) const;

    // Blocks until the token is cancelled or the deadline passes; true when cancelled.
    bool wait_until(Clock::time_point deadline) const;
    bool wait_for(Clock::duration timeout) const { return wait_until(Clock::now() + timeout); }
    // The waits raced against the token right now: callbacks registered and not yet run,
    // and callers blocked in wait_until. Lets a test see that a wait is in place.
    [[nodiscard]] std::size_t waits() const;

    friend bool operator==(const CancellationToken& a, const CancellationToken& b) { return a.state_ == b.state_; }

private:
    std::shared_ptr<detail::CancelState> state_;
};

}  // namespace zarvi::runtime
