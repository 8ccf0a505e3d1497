/*
 * Hands the state built at start-up to the shell's registry.
 */
#include "app/app_state.hpp"

namespace zarvi {

void manage_app_state(platform::ManagedState& registry, std::shared_ptr<ShellState> shell,
                      std::shared_ptr<EngineServices> services) {
    // This aliasing pointer keeps the whole ShellState alive; it must be made before shell is
    // moved from.
    registry.manage(std::shared_ptr<commands::WindowState>(shell, &shell->window));
    registry.manage(std::move(shell));
    registry.manage(std::move(services));
}

}  // namespace zarvi
