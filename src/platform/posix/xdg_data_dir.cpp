/*
 * Finds the folder for the user's application data by trying the environment first and the account
 * entry last. The path function takes both lookups as parameters, so it reads no process state
 * itself; the two functions after it are the real lookups. It only computes the path and creates
 * nothing.
 */
#include "platform/posix/xdg_data_dir.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "base/config/app_identity.hpp"

namespace zarvi::platform {

std::expected<std::filesystem::path, std::string> xdg_app_data_dir(const EnvLookup& env, const HomeLookup& home) {
    std::filesystem::path base;
    if (auto xdg = env("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
        base = *xdg;
    } else {
        std::optional<std::string> home_dir = env("HOME");
        if (!home_dir || home_dir->empty()) home_dir = home();
        if (!home_dir || home_dir->empty()) return std::unexpected(std::string("unknown path: no home directory"));
        base = std::filesystem::path(*home_dir) / ".local" / "share";
    }
    return base / config::app_identifier;
}

std::optional<std::string> process_env(std::string_view name) {
    // A string_view need not end in a null, which getenv requires, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::string> account_home_dir() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit; 16384 bytes serve then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A missing account entry is no error code: the call returns 0 and leaves `found` null.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr) {
        return std::nullopt;
    }
    return std::string(found->pw_dir);
}

}  // namespace zarvi::platform
