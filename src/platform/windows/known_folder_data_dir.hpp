#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/data_dir.hpp"

namespace zarvi::platform::windows {

// The user's roaming application data folder (FOLDERID_RoamingAppData), or the reason it
// cannot be had.
using KnownFolderLookup = std::function<std::expected<std::filesystem::path, std::string>()>;
std::expected<std::filesystem::path, std::string> roaming_app_data_folder();

// That folder joined with the application identifier.
class KnownFolderDataDirProvider final : public DataDirProvider {
public:
    explicit KnownFolderDataDirProvider(KnownFolderLookup lookup = roaming_app_data_folder)
        : lookup_(std::move(lookup)) {}

    [[nodiscard]] std::expected<std::filesystem::path, std::string> app_data_dir() const override;

private:
    KnownFolderLookup lookup_;
};

}  // namespace zarvi::platform::windows
