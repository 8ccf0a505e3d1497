#pragma once

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace zarvi::platform::linux_shell {

// The GTK main thread. Everything that touches GTK or WebKit runs there.
namespace ui_thread {

// Marks the calling thread as the UI thread; called once, before the event loop.
void adopt_current();
bool is_current();

// Queues `job` on the main loop; returns at once, also on the UI thread itself.
void post(std::function<void()> job);

// Runs `job` on the UI thread and waits for its result; on the UI thread it runs inline.
template <class F>
auto run(F&& job) -> std::invoke_result_t<F> {
    using T = std::invoke_result_t<F>;
    if (is_current()) return std::forward<F>(job)();
    auto task = std::make_shared<std::packaged_task<T()>>(std::forward<F>(job));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
}

}  // namespace ui_thread
}  // namespace zarvi::platform::linux_shell
