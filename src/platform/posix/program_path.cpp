#include "platform/program_path.hpp"

#include <system_error>

namespace zarvi::platform {
namespace {

std::filesystem::path read_self() {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : path;
}

// Read before main, while the link still names the file that was started.
const std::filesystem::path launched = read_self();

}  // namespace

const std::filesystem::path& launched_program() { return launched; }

}  // namespace zarvi::platform
