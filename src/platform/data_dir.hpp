#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace zarvi::platform {

// Where the per-user application data lives.
class DataDirProvider {
public:
    virtual ~DataDirProvider() = default;
    // The application's own data directory (which may not exist yet), or the reason
    // it cannot be determined.
    [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> app_data_dir() const = 0;
};

}  // namespace zarvi::platform
