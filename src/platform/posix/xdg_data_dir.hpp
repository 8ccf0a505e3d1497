#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/data_dir.hpp"

namespace zarvi::platform {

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
