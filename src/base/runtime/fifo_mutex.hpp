#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zarvi::runtime {

// A mutex that serves its callers in the order they asked for it (a ticket lock): a
// plain mutex lets a thread that arrives later overtake one that has waited longer.
// Usable with std::lock_guard and std::unique_lock.
class FifoMutex {
public:
    FifoMutex() = default;
    FifoMutex(const FifoMutex&) = delete;
    FifoMutex& operator=(const FifoMutex&) = delete;

    void lock() {
        std::unique_lock guard(mutex_);
        const std::uint64_t ticket = next_ticket_++;
        turn_.wait(guard, [&] { return now_serving_ == ticket; });
    }

    void unlock() {
        {
            std::lock_guard guard(mutex_);
            ++now_serving_;
        }
        turn_.notify_all();
    }

    // The holder and the callers waiting behind it.
    [[nodiscard]] std::uint64_t queued() const {
        std::lock_guard guard(mutex_);
        return next_ticket_ - now_serving_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t now_serving_ = 0;
};

}  // namespace zarvi::runtime
