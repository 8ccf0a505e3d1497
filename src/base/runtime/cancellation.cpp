/*
 * Lets one thread cancel work that others wait on, by a flag, by callbacks and by a timed wait.
 * Copies of a token and their registrations share one CancelState, guarded by its mutex.
 * Cancelling is final: the flag is never reset, and callbacks registered later run at once.
 * Dropping a registration removes its callback or waits until a running one has returned.
 */
#include "base/runtime/cancellation.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace zarvi::runtime {
namespace detail {

struct CancelState {
    std::mutex mutex;
    std::condition_variable cancelled_cv;
    bool cancelled = false;
    // Ids start at 1 because 0 in running_id means that no callback is running.
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, std::function<void()>> callbacks;
    std::size_t blocked = 0;  // callers inside wait_until
    // The callback being run by cancel() right now, and on which thread.
    std::uint64_t running_id = 0;
    std::thread::id running_thread;
    std::condition_variable callback_done;
};

}  // namespace detail

CancellationToken::CancellationToken() : state_(std::make_shared<detail::CancelState>()) {}

void CancellationToken::cancel() const {
    auto& s = *state_;
    std::unique_lock lock(s.mutex);
    // Only the first call runs the callbacks; a second one returns at once, perhaps while they are
    // still running.
    if (s.cancelled) return;
    s.cancelled = true;
    s.cancelled_cv.notify_all();
    // Run each callback outside the lock, so that a callback may take its own locks and
    // registrations may be dropped concurrently.
    while (!s.callbacks.empty()) {
        // Taken out in order of id, which is the order of registration. No entry can be added once
        // the flag is set, so the loop ends.
        auto node = s.callbacks.extract(s.callbacks.begin());
        s.running_id = node.key();
        s.running_thread = std::this_thread::get_id();
        lock.unlock();
        node.mapped()();
        lock.lock();
        s.running_id = 0;
        s.callback_done.notify_all();
    }
}

bool CancellationToken::is_cancelled() const {
    std::lock_guard lock(state_->mutex);
    return state_->cancelled;
}

CancelRegistration CancellationToken::on_cancel(std::function<void()> callback) const {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->cancelled) {
            const auto id = state_->next_id++;
            state_->callbacks.emplace(id, std::move(callback));
            return CancelRegistration(state_, id);
        }
    }
    // Already cancelled: the callback runs on the caller's thread before on_cancel returns, with
    // the lock released, and the registration handed back is empty.
    callback();
    return {};
}

bool CancellationToken::wait_until(Clock::time_point deadline) const {
    std::unique_lock lock(state_->mutex);
    ++state_->blocked;
    // The predicate absorbs spurious wakeups and gives true for a token already cancelled, even if
    // the deadline has passed.
    const bool cancelled = state_->cancelled_cv.wait_until(lock, deadline, [&] { return state_->cancelled; });
    --state_->blocked;
    return cancelled;
}

std::size_t CancellationToken::waits() const {
    std::lock_guard lock(state_->mutex);
    return state_->callbacks.size() + state_->blocked;
}

CancelRegistration::CancelRegistration(std::shared_ptr<detail::CancelState> state, std::uint64_t id)
    : state_(std::move(state)), id_(id) {}

CancelRegistration::CancelRegistration(CancelRegistration&& other) noexcept
    : state_(std::move(other.state_)), id_(other.id_) {
    other.id_ = 0;
}

CancelRegistration& CancelRegistration::operator=(CancelRegistration&& other) noexcept {
    if (this != &other) {
        // Takes over the old registration, and its destructor at the end of this block unregisters
        // it, which may wait for a running callback.
        CancelRegistration dropped(std::move(*this));
        state_ = std::move(other.state_);
        id_ = other.id_;
        other.id_ = 0;
    }
    return *this;
}

CancelRegistration::~CancelRegistration() {
    if (!state_) return;
    std::unique_lock lock(state_->mutex);
    // The thread check lets a callback drop its own registration; waiting for itself would never
    // end.
    if (state_->callbacks.erase(id_) == 0 && state_->running_id == id_ &&
        state_->running_thread != std::this_thread::get_id()) {
        // cancel() is running this very callback on another thread: its captures must
        // stay alive until it returns.
        state_->callback_done.wait(lock, [&] { return state_->running_id != id_; });
    }
}

}  // namespace zarvi::runtime
