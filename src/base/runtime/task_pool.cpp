#include "base/runtime/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zarvi::runtime {
namespace {

// An elastic pool: a job goes to an idle worker when there is one, otherwise to a new
// worker. Blocking tasks therefore never hold others back. Workers idle for a while exit.
class TaskPool {
public:
    static TaskPool& instance() {
        static auto* pool = new TaskPool();  // never destroyed: detached tasks may outlive main
        return *pool;
    }

    void submit(std::function<void()> job) {
        std::unique_lock lock(mutex_);
        jobs_.push_back(std::move(job));
        if (idle_ > jobs_.size() - 1) {
            lock.unlock();
            available_.notify_one();
            return;
        }
        ++workers_;
        lock.unlock();
        std::thread([this] { work(); }).detach();
    }

    bool wait_until_idle(Clock::duration timeout) {
        std::unique_lock lock(mutex_);
        return idle_cv_.wait_for(lock, timeout, [&] { return jobs_.empty() && running_ == 0; });
    }

private:
    static constexpr auto idle_retirement = std::chrono::seconds(30);

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            const bool got = available_.wait_for(lock, idle_retirement, [&] { return !jobs_.empty(); });
            --idle_;
            if (!got) {
                --workers_;
                return;
            }
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            ++running_;
            lock.unlock();
            job();
            job = nullptr;  // release captures before taking the lock again
            lock.lock();
            if (--running_ == 0 && jobs_.empty()) idle_cv_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::condition_variable idle_cv_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
    std::size_t workers_ = 0;
    std::size_t running_ = 0;
};

}  // namespace

void spawn(std::function<void()> job) { TaskPool::instance().submit(std::move(job)); }

bool wait_until_idle(Clock::duration timeout) { return TaskPool::instance().wait_until_idle(timeout); }

bool sleep_for(Clock::duration duration) {
    std::this_thread::sleep_for(duration);
    return true;
}

bool sleep_for(Clock::duration duration, const CancellationToken& token) {
    const auto deadline = Clock::now() + duration;
    if (!token.is_cancelled() && !token.wait_until(deadline)) return true;
    // Both ready at once (cancelled exactly when the time ran out) is a tie like any other.
    return Clock::now() >= deadline && !token_wins_tie();
}

}  // namespace zarvi::runtime
