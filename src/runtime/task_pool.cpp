#include "runtime/task_pool.hpp"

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
            lock.unlock();
            job();
            job = nullptr;  // release captures before taking the lock again
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> jobs_;
    std::size_t idle_ = 0;
    std::size_t workers_ = 0;
};

}  // namespace

void spawn(std::function<void()> job) { TaskPool::instance().submit(std::move(job)); }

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
