#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "platform/data_dir.hpp"
#include "platform/secret_store.hpp"

namespace zarvi::platform {

// What the program takes from the system it runs on. Each system builds all of it in one
// file (linux/linux_platform.cpp, windows/windows_platform.cpp), which the build chooses;
// the desktop shell itself is run_desktop_shell (desktop_shell.hpp).

// Where this user's application data lives.
const DataDirProvider& data_dir_provider();

// The system's credential store, reached on the first call in the process; every later call
// answers the same, a failure as "系统安全存储不可用: " + its description.
std::expected<SecretStoreHandle, std::string> open_system_secret_store();

// Runs `work` to its end on a new thread whose stack holds at least `stack_bytes`, and
// waits for it. False, with `work` not run, when the system would not make such a thread.
[[nodiscard]] bool run_on_large_stack(std::size_t stack_bytes, const std::function<void()>& work);

// Whether sound the program plays can be heard: a playback device, or a sound server that
// takes a client within `sound_server_wait`. Without either, audio plays into nothing.
inline constexpr std::chrono::milliseconds sound_server_wait{2000};
[[nodiscard]] bool has_sound_output();

}  // namespace zarvi::platform
