#pragma once

#include <filesystem>

namespace zarvi::platform {

// The executable this process was started from, as the system named it when the process
// began. It stays the installed program's path after an update has renamed a new file
// over it (the kernel's own link then points at the replaced file). Empty when unknown.
const std::filesystem::path& launched_program();

}  // namespace zarvi::platform
