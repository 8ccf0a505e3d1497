/*
 * Carries jobs from any thread to the one that created the queue. post_to_ui stores a job under
 * the mutex and posts a message to the queue's window; the creating thread's message loop hands it
 * to window_procedure, which has run_jobs empty the deque. Without a running loop on that thread,
 * jobs just wait.
 */
#include "platform/windows/win32_ui_queue.hpp"

#include "platform/windows/win32_error.hpp"

namespace zarvi::platform::windows {
namespace {

constexpr UINT wm_run_jobs = WM_APP + 1;
constexpr wchar_t ui_queue_class[] = L"ZarviUiQueue";

}  // namespace

std::expected<std::unique_ptr<Win32UiQueue>, std::string> Win32UiQueue::create() {
    std::unique_ptr<Win32UiQueue> queue(new Win32UiQueue());
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = ::GetModuleHandleW(nullptr);
    window_class.lpszClassName = ui_queue_class;
    ::RegisterClassExW(&window_class);  // fails harmlessly when a second queue registers it again
    // The queue's address goes along as the creation parameter, which window_procedure stores in
    // the window at WM_NCCREATE for later messages.
    queue->window_ = ::CreateWindowExW(0, ui_queue_class, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, window_class.hInstance,
                                       queue.get());
    if (queue->window_ == nullptr) return std::unexpected("cannot create the UI queue window: " + describe_last_error());
    return queue;
}

Win32UiQueue::~Win32UiQueue() {
    if (window_ != nullptr) ::DestroyWindow(window_);
}

void Win32UiQueue::post_to_ui(std::function<void()> job) {
    {
        // The job is in the deque before the message goes out, so the woken thread is sure to find
        // it.
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    ::PostMessageW(window_, wm_run_jobs, 0, 0);
}

void Win32UiQueue::quit() { ::PostThreadMessageW(thread_id_, WM_QUIT, 0, 0); }

void Win32UiQueue::run_jobs() {
    for (;;) {
        std::function<void()> job;
        {
            // The lock covers only taking the job out: a job may itself post another, which this
            // same loop then runs. A later message that finds the deque empty does nothing.
            std::lock_guard lock(mutex_);
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

LRESULT CALLBACK Win32UiQueue::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == wm_run_jobs) {
        if (auto* queue = reinterpret_cast<Win32UiQueue*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) queue->run_jobs();
        return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
}

int run_message_loop() {
    MSG message{};
    // GetMessageW answers 0 for WM_QUIT and -1 for an error; both end the loop.
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace zarvi::platform::windows
