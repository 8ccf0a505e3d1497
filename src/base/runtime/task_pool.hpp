#pragma once

#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "base/runtime/cancellation.hpp"
#include "base/runtime/race.hpp"

namespace zarvi::runtime {

// Runs `job` on the shared worker pool, detached. Tasks may block (network, database,
// channels): the pool grows a thread when every worker is busy, so a blocked task never
// starves the others, and idle workers retire after a while.
void spawn(std::function<void()> job);

// Blocks until no spawned job is waiting or running, or the timeout passes; true when the
// pool is idle. Lets a test see that the tasks an event started have all ended.
bool wait_until_idle(Clock::duration timeout);

// The same for a job that cannot be copied (it owns a channel end, say): std::function
// needs a copyable target, so the job is kept behind a shared pointer.
template <class F>
    requires(std::is_invocable_v<std::decay_t<F>&> && !std::is_copy_constructible_v<std::decay_t<F>>)
void spawn(F&& job) {
    auto owned = std::make_shared<std::decay_t<F>>(std::forward<F>(job));
    spawn(std::function<void()>([owned] { (*owned)(); }));
}

// A handle on a spawned task's result.
template <class T>
class JoinHandle {
public:
    explicit JoinHandle(std::future<T> future) : future_(std::move(future)) {}
    // Waits for the task (not raced against any token) and hands over its result.
    T join() { return future_.get(); }
    [[nodiscard]] bool is_finished() const {
        return future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }

private:
    std::future<T> future_;
};

template <class F>
auto spawn_with_handle(F job) -> JoinHandle<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(job));
    auto handle = JoinHandle<T>(task->get_future());
    spawn([task] { (*task)(); });
    return handle;
}

// Runs `job` to completion on the calling thread while the pool serves whatever it
// spawns. The start-up hook uses it on the UI thread.
template <class F>
auto block_on(F&& job) -> std::invoke_result_t<F> {
    return std::forward<F>(job)();
}

// Sleeps for `duration`; with a token the sleep races it. True when the full time passed.
bool sleep_for(Clock::duration duration);
bool sleep_for(Clock::duration duration, const CancellationToken& token);

// Runs the blocking `op` on the pool and races its completion against the token.
// Empty when the token won; `op` then runs on to its end and its result is dropped.
template <class F>
auto race(const CancellationToken& token, F op) -> std::optional<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_cv;
        std::optional<T> result;
        std::exception_ptr error;
        bool done = false;
    };
    auto shared = std::make_shared<Shared>();
    spawn([shared, op = std::move(op)]() mutable {
        std::optional<T> value;
        std::exception_ptr error;
        try {
            value.emplace(op());
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(shared->mutex);
            shared->result = std::move(value);
            shared->error = error;
            shared->done = true;
        }
        shared->done_cv.notify_all();
    });
    auto wake = token.on_cancel([shared] {
        std::lock_guard lock(shared->mutex);
        shared->done_cv.notify_all();
    });
    std::unique_lock lock(shared->mutex);
    for (;;) {
        const bool cancelled = token.is_cancelled();
        if (shared->done && cancelled) {
            if (token_wins_tie()) return std::nullopt;
        } else if (cancelled) {
            return std::nullopt;
        }
        if (shared->done) {
            if (shared->error) std::rethrow_exception(shared->error);
            return std::move(shared->result);
        }
        shared->done_cv.wait(lock);
    }
}

// A point in time after which a wait gives up.
class Deadline {
public:
    static Deadline after(Clock::duration d) { return Deadline(Clock::now() + d); }
    explicit Deadline(Clock::time_point at) : at_(at) {}
    [[nodiscard]] Clock::time_point at() const { return at_; }
    [[nodiscard]] bool expired() const { return Clock::now() >= at_; }
    [[nodiscard]] Clock::duration remaining() const {
        auto left = at_ - Clock::now();
        return left > Clock::duration::zero() ? left : Clock::duration::zero();
    }

private:
    Clock::time_point at_;
};

}  // namespace zarvi::runtime
