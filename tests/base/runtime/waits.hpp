#pragma once

#include <chrono>
#include <cstddef>
#include <thread>

#include "base/runtime/cancellation.hpp"
#include "base/runtime/task_pool.hpp"

namespace zarvi::runtime::testing {

// Generous bounds: a wait that was woken finishes well within them; one that was not
// would take an hour.
inline constexpr auto woken_within = std::chrono::seconds(5);
inline constexpr auto forever = std::chrono::hours(1);

template <class T>
bool finishes_within(JoinHandle<T>& handle, Clock::duration limit) {
    const auto deadline = Clock::now() + limit;
    while (!handle.is_finished()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Until `count` waits are raced against the token, each with its wake-up in place; false
// when they never are.
inline bool waits_begin(const CancellationToken& token, std::size_t count) {
    const auto deadline = Clock::now() + woken_within;
    while (token.waits() < count) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zarvi::runtime::testing
