#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zarvi::platform {

// Where the per-user application data lives.
class DataDirProvider {
public:
    virtual ~DataDirProvider() = default;
    // The application's own data directory (which may not exist yet), or the reason
    // it cannot be determined.
    [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;
};

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
using HomeLookup = std::function<std::optional<std::string>()>;

// The XDG rules: $XDG_DATA_HOME when it is set and absolute, else $HOME/.local/share
// ($HOME when set and not empty, else the home directory of the user's account entry),
// joined with the application identifier.
std::expected<std::filesystem::path, std::string> xdg_app_data_dir(const EnvLookup& env, const HomeLookup& home);

// The process environment and the password database.
std::optional<std::string> process_env(std::string_view name);
std::optional<std::string> account_home_dir();

class XdgDataDirProvider final : public DataDirProvider {
public:
    explicit XdgDataDirProvider(EnvLookup env = process_env, HomeLookup home = account_home_dir)
        : env_(std::move(env)), home_(std::move(home)) {}

    [[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir() const override {
        return xdg_app_data_dir(env_, home_);
    }

private:
    EnvLookup env_;
    HomeLookup home_;
};

}  // namespace zarvi::platform
