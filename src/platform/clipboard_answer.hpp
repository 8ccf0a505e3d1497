#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/window.hpp"

namespace zarvi::platform {

// The answer of one clipboard read, handed from the thread that asks the clipboard's owner
// to the reader, who waits for it until a deadline and then gives up: an answer given
// after that is dropped.
class ClipboardAnswer {
public:
    // False once the reader has given up (or taken the answer): nothing more is wanted.
    bool wanted() {
        std::lock_guard lock(mutex_);
        return !done_;
    }
    void give(ShellResult<std::string> answer) {
        {
            std::lock_guard lock(mutex_);
            if (done_ || answer_) return;
            answer_ = std::move(answer);
        }
        given_.notify_all();
    }
    bool given() {
        std::lock_guard lock(mutex_);
        return answer_.has_value();
    }
    // The reader: the answer once given, none when the deadline came first.
    std::optional<ShellResult<std::string>> take_by(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        const bool answered = given_.wait_until(lock, deadline, [&] { return answer_.has_value(); });
        done_ = true;
        if (!answered) return std::nullopt;
        return std::exchange(answer_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::condition_variable given_;
    std::optional<ShellResult<std::string>> answer_;
    bool done_ = false;
};

}  // namespace zarvi::platform
