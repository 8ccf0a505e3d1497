#pragma once

#include <functional>

namespace zarvi::runtime {

// When a wait and the token it races are both ready at one poll, the chooser decides:
// true lets the token win. The default picks either side with equal chance.
using RaceChooser = std::function<bool()>;

// Replaces the process-wide chooser (tests); an empty function restores the default.
void set_race_chooser(RaceChooser chooser);

// Asks the chooser; used by every raced wait.
[[nodiscard]] bool token_wins_tie();

}  // namespace zarvi::runtime
