#pragma once

#include <windows.h>

#include <deque>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "platform/ui_dispatcher.hpp"

namespace zarvi::platform::windows {

// The UI thread's job queue: a message-only window of the thread that made it, woken by a
// posted message. Jobs run inside that thread's message loop, in the order posted.
class Win32UiQueue final : public UiDispatcher {
public:
    // On the UI thread, before its message loop runs.
    static std::expected<std::unique_ptr<Win32UiQueue>, std::string> create();
    ~Win32UiQueue() override;
    Win32UiQueue(const Win32UiQueue&) = delete;
    Win32UiQueue& operator=(const Win32UiQueue&) = delete;

    void post_to_ui(std::function<void()> job) override;

    [[nodiscard]] bool is_ui_thread() const { return ::GetCurrentThreadId() == thread_id_; }
    [[nodiscard]] DWORD thread_id() const { return thread_id_; }

    // Runs `fn` on the UI thread and waits for its result; on the UI thread itself, at once.
    template <class F>
    auto invoke(F&& fn) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (is_ui_thread()) return fn();
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
        auto result = task->get_future();
        post_to_ui([task] { (*task)(); });
        return result.get();
    }

    // Ends the UI thread's message loop.
    void quit();

private:
    Win32UiQueue() : thread_id_(::GetCurrentThreadId()) {}
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_jobs();

    DWORD thread_id_;
    HWND window_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
};

// The calling thread's message loop, until WM_QUIT; answers the quit code.
int run_message_loop();

}  // namespace zarvi::platform::windows
