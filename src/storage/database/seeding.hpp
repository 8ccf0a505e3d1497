#pragma once

#include <expected>
#include <string>

#include "storage/database/pool.hpp"

namespace zarvi::db {

// Makes sure every built-in provider has its row; existing rows keep the user's
// values and only get blank ones filled in from the preset. Failure: the library's text.
std::expected<void, std::string> seed_provider_presets(const DatabasePool& pool);
std::expected<void, std::string> seed_speech_provider_presets(const DatabasePool& pool);

}  // namespace zarvi::db
