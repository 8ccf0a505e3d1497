#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zarvi {

inline constexpr std::string_view app_data_dir_placeholder = "[应用数据目录]";
inline constexpr std::string_view app_database_placeholder = "[应用数据库]";

// The path as UTF-8 text; byte sequences that are not UTF-8 become U+FFFD.
std::string path_to_text_lossy(const std::filesystem::path& path);

// Every occurrence of the path's text in the message, left to right and without
// overlap, replaced by the placeholder. Exact match; an empty path changes nothing.
std::string mask_path(std::string_view message, const std::filesystem::path& path, std::string_view placeholder);

}  // namespace zarvi
