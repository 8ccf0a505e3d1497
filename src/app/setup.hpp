#pragma once

#include <expected>
#include <memory>
#include <string>

#include "app/core_services.hpp"
#include "platform/shell.hpp"

namespace zarvi {

// The start-up hook: runs on the UI thread once the (hidden) windows exist, and waits
// there for the initialisation that `begun` is running (begin_core_services).
// An error here abandons the start.
std::expected<void, std::string> setup(const platform::AppHandle& app, std::future<CoreServices> begun);
// The same with the initialisation begun here.
std::expected<void, std::string> setup(const platform::AppHandle& app, const CoreServiceSources& sources);

std::shared_ptr<platform::Window> get_main_window(const platform::AppHandle& app);

}  // namespace zarvi
