#pragma once

#include <string_view>

namespace zarvi::config {

// The application identifier: the name of the per-user data directory and of the
// credential-store service, and what the single-instance check recognises.
inline constexpr std::string_view app_identifier = "com.halvek.zarvi-translator";

}  // namespace zarvi::config
