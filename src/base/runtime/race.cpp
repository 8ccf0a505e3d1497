/*
 * Settles ties between a ready wait and a cancelled token, by the installed chooser or else by a
 * coin flip.
 */
#include "base/runtime/race.hpp"

#include <mutex>
#include <random>

namespace zarvi::runtime {
namespace {

std::mutex chooser_mutex;
RaceChooser chooser;

bool fair_coin() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::bernoulli_distribution(0.5)(engine);
}

}  // namespace

void set_race_chooser(RaceChooser c) {
    std::lock_guard lock(chooser_mutex);
    chooser = std::move(c);
}

bool token_wins_tie() {
    // Calling a copy outside the lock lets the chooser itself call set_race_chooser without
    // deadlock.
    RaceChooser current;
    {
        std::lock_guard lock(chooser_mutex);
        current = chooser;
    }
    return current ? current() : fair_coin();
}

}  // namespace zarvi::runtime
