#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/windows/win32_ui_queue.hpp"

namespace zarvi::windows_tests {

// A name no other test (or parallel run) uses: the current test's name and our process id.
inline std::string unique_name(const std::string& stem) {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = stem + "-" + (info != nullptr ? std::string(info->name()) : "none") + "-" +
                       std::to_string(::GetCurrentProcessId());
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return name;
}

// A UI thread of our own: its queue, running in its message loop until the end of the test.
class UiThread {
public:
    UiThread() {
        std::promise<platform::windows::Win32UiQueue*> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            auto queue = platform::windows::Win32UiQueue::create();
            if (!queue) {
                ready.set_value(nullptr);
                return;
            }
            queue_ = std::move(*queue);
            ready.set_value(queue_.get());
            platform::windows::run_message_loop();
            queue_.reset();
        });
        started.get();
    }
    ~UiThread() {
        if (queue_) queue_->quit();
        thread_.join();
    }
    UiThread(const UiThread&) = delete;
    UiThread& operator=(const UiThread&) = delete;

    platform::windows::Win32UiQueue& queue() { return *queue_; }
    explicit operator bool() const { return queue_ != nullptr; }

private:
    std::unique_ptr<platform::windows::Win32UiQueue> queue_;
    std::thread thread_;
};

// Polls `done` until it holds or the time is up; answers its last value.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::Sleep(20);
    }
    return true;
}

}  // namespace zarvi::windows_tests
