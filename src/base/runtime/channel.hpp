/*
 * Passes values from any number of senders to one receiver through a queue of limited length, held
 * in one ChannelState that both ends share. The ends block on its single condition variable until
 * the queue, the loss of the other end or a token lets them go on. A change that can unblock
 * someone is made under the state's mutex and followed by a notify. Dropping the last sender
 * leaves buffered items to be received; dropping the receiver discards them and makes later sends
 * fail.
 */
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "base/runtime/cancellation.hpp"
#include "base/runtime/race.hpp"

namespace zarvi::runtime {

enum class SendError { closed, cancelled };
enum class RecvError { closed, cancelled, timed_out };

namespace detail {

template <class T>
struct ChannelState {
    explicit ChannelState(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    // Senders waiting for a slot and the receiver waiting for an item share this variable, so
    // wake-ups use notify_all: notify_one could wake a thread that cannot go on and leave the
    // right one asleep.
    std::condition_variable changed;
    std::deque<T> items;
    std::size_t capacity;
    // Starts at 1 for the Sender that make_channel builds, whose constructor does not count
    // itself; each copy adds one.
    std::size_t senders = 1;
    bool receiver_alive = true;
};

}  // namespace detail

template <class T>
class Receiver;

// The sending end of a bounded channel. Copies share the channel; the channel closes
// for the receiver once every sender is gone and the buffer is drained.
template <class T>
class Sender {
public:
    Sender(const Sender& other) : state_(other.state_) { add_sender(); }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            // Between two senders of one channel the count goes from 2 to 1 and back to 2; it
            // cannot reach 0 on the way, since `other` keeps its own share.
            release();
            state_ = other.state_;
            add_sender();
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Sender() { release(); }

    // Blocks while the buffer is full. Fails with `closed` once the receiver is gone.
    std::expected<void, SendError> send(T value) { return send_impl(std::move(value), nullptr); }

    // As `send`, raced against the token: when both a free slot and the cancellation
    // are ready at one poll, the race chooser decides.
    std::expected<void, SendError> send(T value, const CancellationToken& token) {
        return send_impl(std::move(value), &token);
    }

    [[nodiscard]] bool is_closed() const {
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void add_sender() {
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void release() {
        // A moved-from sender has no state and gives up no count.
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
        }
        state_->changed.notify_all();
        state_.reset();
    }

    std::expected<void, SendError> send_impl(T value, const CancellationToken* token) {
        auto& s = *state_;
        CancelRegistration wake;
        // Registered before the mutex is taken: an already cancelled token runs the callback at
        // once on this thread, and the callback locks the same mutex. `lock` is declared after
        // `wake`, so it is released first on return; dropping the registration may wait for a
        // callback that needs the mutex.
        if (token) {
            wake = token->on_cancel([st = state_] {
                // Holding the mutex keeps the notify from falling between a waiter's check of the
                // token and its wait, where it would be lost.
                std::lock_guard lock(st->mutex);
                st->changed.notify_all();
            });
        }
        std::unique_lock lock(s.mutex);
        for (;;) {
            // A missing receiver is reported even when the token is cancelled too; the chooser is
            // asked only when a slot is free.
            if (!s.receiver_alive) return std::unexpected(SendError::closed);
            const bool slot = s.items.size() < s.capacity;
            const bool cancelled = token && token->is_cancelled();
            if (slot && cancelled) {
                if (token_wins_tie()) return std::unexpected(SendError::cancelled);
            } else if (cancelled) {
                return std::unexpected(SendError::cancelled);
            }
            if (slot) {
                s.items.push_back(std::move(value));
                lock.unlock();
                s.changed.notify_all();
                return {};
            }
            s.changed.wait(lock);
        }
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// The receiving end. Buffered items are handed out before the receiver sees `closed`.
template <class T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            release();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    std::expected<T, RecvError> recv() { return recv_impl(nullptr, std::nullopt); }
    std::expected<T, RecvError> recv(const CancellationToken& token) { return recv_impl(&token, std::nullopt); }

    // Raced against the token and bounded by a deadline (`timed_out` once it passes).
    std::expected<T, RecvError> recv(const CancellationToken* token, std::optional<Clock::time_point> deadline) {
        return recv_impl(token, deadline);
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> make_channel(std::size_t capacity);
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

    void release() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            // Nobody can take the buffered items any more, so they are destroyed now and not when
            // the last sender goes.
            state_->items.clear();
        }
        state_->changed.notify_all();
        state_.reset();
    }

    std::expected<T, RecvError> recv_impl(const CancellationToken* token, std::optional<Clock::time_point> deadline) {
        auto& s = *state_;
        CancelRegistration wake;
        if (token) {
            wake = token->on_cancel([st = state_] {
                std::lock_guard lock(st->mutex);
                st->changed.notify_all();
            });
        }
        std::unique_lock lock(s.mutex);
        for (;;) {
            const bool item = !s.items.empty();
            // With 2 items left and no senders, two calls return the items and the third returns
            // `closed`. Unlike in send_impl, `closed` can tie with the token here.
            const bool closed = !item && s.senders == 0;
            const bool cancelled = token && token->is_cancelled();
            if ((item || closed) && cancelled) {
                if (token_wins_tie()) return std::unexpected(RecvError::cancelled);
            } else if (cancelled) {
                return std::unexpected(RecvError::cancelled);
            }
            if (item) {
                T value = std::move(s.items.front());
                s.items.pop_front();
                lock.unlock();
                s.changed.notify_all();
                return value;
            }
            if (closed) return std::unexpected(RecvError::closed);
            if (deadline) {
                // Reached only after the checks above, so an item already buffered is returned
                // even when the deadline has passed. An item that arrives as the time runs out
                // sends the loop round again to be delivered.
                if (s.changed.wait_until(lock, *deadline) == std::cv_status::timeout && Clock::now() >= *deadline) {
                    if (s.items.empty()) return std::unexpected(RecvError::timed_out);
                }
            } else {
                s.changed.wait(lock);
            }
        }
    }

    std::shared_ptr<detail::ChannelState<T>> state_;
};

// A bounded channel of `capacity` (at least 1) items.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity) {
    // With a capacity of 0 `size() < capacity` would never hold, and a send could never succeed.
    auto state = std::make_shared<detail::ChannelState<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace zarvi::runtime
